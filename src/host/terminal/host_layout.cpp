#include "host/terminal/host_layout.h"

#include <cstdio>

#include "host/terminal/host_terminal.h"

HostLayout host_layout(int columns, int rows) {
    HostLayout l;
    const bool status_row = rows > TERMINAL_ROWS;
    const int screen_rows = TERMINAL_ROWS + (status_row ? 1 : 0);
    const bool right = columns >= TERMINAL_COLUMNS + METERS_MARGIN + METERS_WIDTH && rows >= METERS_HEIGHT;
    const bool below = !right && columns >= METERS_WIDTH && rows >= screen_rows + 1 + METERS_HEIGHT;
    const int width = right ? TERMINAL_COLUMNS + METERS_MARGIN + METERS_WIDTH : TERMINAL_COLUMNS;
    const int height = below ? screen_rows + 1 + METERS_HEIGHT : screen_rows;
    l.screen_left = (columns - width) / 2;
    l.screen_top = (rows - height) / 2;
    if (status_row) {
        l.status_row = l.screen_top + TERMINAL_ROWS;
        l.status_left = l.screen_left;
        l.status_width = width;
    }
    l.meters = right || below;
    if (right) {
        l.meters_left = l.screen_left + TERMINAL_COLUMNS + METERS_MARGIN;
        l.meters_top = l.screen_top + (TERMINAL_ROWS - METERS_HEIGHT) / 2;
    } else if (below) {
        l.meters_left = l.screen_left + (TERMINAL_COLUMNS - METERS_WIDTH) / 2;
        l.meters_top = l.screen_top + screen_rows + 1;
    }
    return l;
}

MeterView meter_view(const ChannelMeter& c, MachineTime now, bool utf8) {
    MeterView v;
    v.level = channel_meter_level(c, now);
    int eighths = (v.level * METER_BAR_COLUMNS * 8 + 63) / 127;
    for (int i = 0; i < METER_BAR_COLUMNS; ++i, eighths -= 8) {
        if (eighths >= 8) {
            v.bar += utf8 ? "\xE2\x96\x88" : "#";  // full block
        } else if (eighths > 0) {
            // U+2588 - n: the left n/8 block
            const char part[4] = {'\xE2', '\x96', static_cast<char>(0x88 + 8 - eighths), 0};
            v.bar += utf8 ? part : (eighths >= 4 ? "+" : "-");
        } else {
            v.bar += ' ';
        }
    }
    const uint8_t program = c.program.load(std::memory_order_relaxed);
    if (program != METER_NO_PROGRAM) v.program = std::to_string(program + 1);
    return v;
}

const char* meter_stream_name(MidiStream stream) {
    switch (stream) {
    case MIDI_STREAM_MPU98: return "MPU-PC98";
    case MIDI_STREAM_SMPU_A: return "S-MPU A";
    case MIDI_STREAM_SMPU_B: return "S-MPU B";
    case MIDI_STREAM_SB16: return "SB16";
    case MIDI_STREAM_SERIAL_1: return "RS-232C";
    case MIDI_STREAM_SERIAL_2: return "RS-232C F5 02";
    default: return "-";
    }
}

std::vector<std::string> meter_lines(const ChannelMeters& m, MachineTime now, bool utf8) {
    MidiStream shown[2];
    channel_meters_shown(m, shown);
    std::vector<std::string> lines(METERS_HEIGHT);
    for (int b = 0; b < 2; ++b) {
        const std::string gap = b == 0 ? "" : std::string(METER_BLOCK_GAP, ' ');
        char heading[64];
        std::snprintf(heading, sizeof heading, "%c %-*s", 'A' + b, METER_BLOCK_WIDTH - 2, meter_stream_name(shown[b]));
        lines[0] += gap + heading;
        for (int ch = 0; ch < METER_CHANNELS; ++ch) {
            MeterView v = shown[b] < MIDI_STREAM_COUNT ? meter_view(m.channel[shown[b]][ch], now, utf8)
                                                       : MeterView{std::string(METER_BAR_COLUMNS, ' '), "", 0};
            char row[64];
            std::snprintf(row, sizeof row, "%2d %s %3s", ch + 1, v.bar.c_str(), v.program.c_str());
            lines[1 + ch] += gap + row;
        }
    }
    return lines;
}
