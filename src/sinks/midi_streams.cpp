#include "sinks/midi_streams.h"

#include "common/log.h"

int midi_stream_module(MidiStream stream) {
    switch (stream) {
    case MIDI_STREAM_SMPU_B:
    case MIDI_STREAM_SB16:
    case MIDI_STREAM_SERIAL_2: return 1;
    default: return 0;
    }
}

MidiLine midi_stream_line(MidiStream stream) {
    return stream >= MIDI_STREAM_SERIAL_1 ? MIDI_LINE_SERIAL : static_cast<MidiLine>(stream);
}

const char* midi_line_name(MidiLine line) {
    switch (line) {
    case MIDI_LINE_MPU98: return "MPU98";
    case MIDI_LINE_SMPU_A: return "SMPU_A";
    case MIDI_LINE_SMPU_B: return "SMPU_B";
    case MIDI_LINE_SB16: return "SB16";
    case MIDI_LINE_SERIAL: return "SERIAL";
    default: return "?";
    }
}

void midi_streams_init(MidiStreamSet& s, MidiMessageHandler on_message, void* ctx) {
    for (int i = 0; i < MIDI_STREAM_COUNT; ++i) {
        midi_parser_init(s.parsers[i], on_message, ctx, static_cast<uint8_t>(i));
    }
    s.serial = SerialDemux{};
    s.on_message = on_message;
    s.ctx = ctx;
}

void midi_streams_put(MidiStreamSet& s, MidiLine line, uint8_t byte, MachineTime at) {
    if (line >= MIDI_LINE_COUNT) return;
    if (line != MIDI_LINE_SERIAL) {
        midi_parser_put(s.parsers[line], byte, at);
        return;
    }
    SerialDemux& d = s.serial;
    if (byte == 0xF5) {
        d.select_pending = true;
        d.select_at = at;
        return;
    }
    if (d.select_pending && byte < 0x80) {
        d.select_pending = false;
        if (byte == 0x01 || byte == 0x02) {
            d.module = static_cast<uint8_t>(byte - 1);
        } else {
            dev_warn("serial: module select F5 %02X not understood, module %d kept", byte, d.module + 1);
        }
        const uint8_t prefix[2] = {0xF5, byte};
        auto stream = static_cast<uint8_t>(MIDI_STREAM_SERIAL_1 + d.module);
        if (s.on_message) s.on_message(s.ctx, MidiMessage{MIDI_MSG_PORT_SELECT, stream, false, prefix, 2, d.select_at, at});
        return;
    }
    // A status byte after F5 means the F5 selected nothing; real-time bytes
    // may sit between F5 and its module byte.
    if (d.select_pending && byte < 0xF8) {
        d.select_pending = false;
        dev_warn("serial: F5 without a module byte ignored");
    }
    midi_parser_put(s.parsers[MIDI_STREAM_SERIAL_1 + d.module], byte, at);
}

void midi_streams_end(MidiStreamSet& s) {
    for (MidiParser& p : s.parsers) midi_parser_end(p);
}
