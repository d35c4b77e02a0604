// Channel activity of the MIDI streams, for the host's meters: per stream
// and channel the last note-on's velocity and time, the notes sounding and
// the program. Fed by the router's observer with each whole message as it
// leaves an interface (on the host, the interrupt thread under the CPU
// lock), with relaxed atomics only: no allocation, no formatting, no
// waiting; read by the foreground at any time.
#pragma once

#include <atomic>
#include <cstdint>

#include "sinks/midi_streams.h"
#include "sinks/sinks.h"

constexpr int METER_CHANNELS = 16;
constexpr uint8_t METER_NO_PROGRAM = 0xFF;

struct ChannelMeter {
    std::atomic<uint8_t> velocity{0};  // of the last note-on, 1-127
    std::atomic<uint8_t> held{0};      // notes sounding (note-ons not yet ended)
    std::atomic<uint8_t> program{METER_NO_PROGRAM};  // 0-127, or METER_NO_PROGRAM
    std::atomic<MachineTime> note_at{0};             // machine time of the last note-on
};

struct ChannelMeters {
    ChannelMeter channel[MIDI_STREAM_COUNT][METER_CHANNELS];
    // Order in which the streams first carried a message: 1 the first, 0 never.
    std::atomic<uint8_t> rank[MIDI_STREAM_COUNT] = {};
    // internal (the sending side only):
    uint8_t ranked = 0;
};

// Sets every meter to silence and no program, forgets the streams' order.
void channel_meters_reset(ChannelMeters& m);
// One whole message of a stream.
void channel_meters_message(ChannelMeters& m, const MidiMessage& message);
// The router's observer that feeds `m`.
MidiObserver channel_meters_observer(ChannelMeters& m);

// Loudness of a meter at machine time `now`, 0-127: the last velocity,
// halving every METER_HALF_LIFE_MS, held at a third while its notes sound.
constexpr int METER_HALF_LIFE_MS = 250;
int channel_meter_level(const ChannelMeter& c, MachineTime now);
// The two streams the meters show as ports A and B: the first two that
// carried a message, in that order (MIDI_STREAM_COUNT where none yet).
void channel_meters_shown(const ChannelMeters& m, MidiStream out[2]);
