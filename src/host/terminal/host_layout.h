// Where things go on the user's terminal: the 80 x 25 PC-98 screen, the
// host's status line below it (or the window title when there is no row
// for it) and the channel meters right of it or below it where there is
// room. The group is centred; nothing overlaps the PC-98 screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sinks/channel_meters.h"

constexpr int METER_BAR_COLUMNS = 10;
constexpr int METER_BLOCK_WIDTH = 17;  // "10 " + bar + " 128"
constexpr int METER_BLOCK_GAP = 3;
constexpr int METERS_WIDTH = 2 * METER_BLOCK_WIDTH + METER_BLOCK_GAP;
constexpr int METERS_HEIGHT = 1 + METER_CHANNELS;  // a heading, then one row per channel
constexpr int METERS_MARGIN = 2;                   // blank columns or rows between screen and meters

struct HostLayout {
    int screen_top = 0, screen_left = 0;
    int status_row = -1;  // -1: the status goes to the window title
    int status_left = 0, status_width = 0;
    bool meters = false;
    int meters_top = 0, meters_left = 0;
};

// The layout of a terminal of `columns` x `rows` (at least 80 x 25).
HostLayout host_layout(int columns, int rows);

// One channel's meter as shown: a bar of METER_BAR_COLUMNS cells (UTF-8
// eighth blocks, blanks for silence) and the program, 1-128 ("" before any).
struct MeterView {
    std::string bar;
    std::string program;
    int level;  // 0-127
};
MeterView meter_view(const ChannelMeter& c, MachineTime now, bool utf8);
// The name a heading gives a stream ("S-MPU B").
const char* meter_stream_name(MidiStream stream);
// The meters as METERS_HEIGHT lines of text, ports A and B side by side.
std::vector<std::string> meter_lines(const ChannelMeters& m, MachineTime now, bool utf8);
