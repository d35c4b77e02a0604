// The MIDI streams behind the five lines: one per line, except the serial
// line, whose 32-channel mode carries two modules selected by the prefixes
// F5 01 and F5 02. Each stream has its own parser (a module keeps its own
// running status) and feeds one of the two 16-part modules.
#pragma once

#include <cstdint>

#include "common/midi_tap.h"
#include "sinks/midi_parser.h"

enum MidiStream : uint8_t {
    MIDI_STREAM_MPU98 = 0,
    MIDI_STREAM_SMPU_A = 1,
    MIDI_STREAM_SMPU_B = 2,
    MIDI_STREAM_SB16 = 3,
    MIDI_STREAM_SERIAL_1 = 4,  // serial line, no prefix yet or after F5 01
    MIDI_STREAM_SERIAL_2 = 5,  // serial line after F5 02
    MIDI_STREAM_COUNT = 6,
};

// The module (0 = module 1, channels 0-15; 1 = module 2, channels 16-31) a stream feeds.
int midi_stream_module(MidiStream stream);
// The line a stream travels on.
MidiLine midi_stream_line(MidiStream stream);
// Short upper-case name of a line, as the byte log writes it ("SMPU_A").
const char* midi_line_name(MidiLine line);

// The 32-channel mode's module select on the serial line.
struct SerialDemux {
    uint8_t module = 0;          // 0 or 1: where serial bytes go now
    bool select_pending = false; // F5 seen, its module byte not yet
    MachineTime select_at = 0;
};

struct MidiStreamSet {
    MidiParser parsers[MIDI_STREAM_COUNT];
    SerialDemux serial;
    MidiMessageHandler on_message = nullptr;
    void* ctx = nullptr;
};

// Sets up every stream to hand its messages (tagged with the MidiStream) to on_message(ctx, ...).
void midi_streams_init(MidiStreamSet& s, MidiMessageHandler on_message, void* ctx);
// Takes one byte of `line` at machine time `at`. On the serial line the
// prefix F5 nn is consumed and reported as one MIDI_MSG_PORT_SELECT message
// on the stream it selects.
void midi_streams_put(MidiStreamSet& s, MidiLine line, uint8_t byte, MachineTime at);
// Ends every stream at the end of a run: a message still in progress was cut
// short and is dropped.
void midi_streams_end(MidiStreamSet& s);
