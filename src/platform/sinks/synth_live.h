// The built-in synth playing to a sound device. The thread that sends the
// MIDI only copies each message, with its machine time, into a ring. The
// sound device's own thread renders the audio: before each stretch of
// frames it applies every message whose machine time, plus a fixed latency
// (one audio period and a margin), falls at or before that frame, so each
// message sounds from the 64-frame block that holds its time, as offline.
// The SoundFonts load on a thread of their own while the player starts;
// until they are in, the device plays silence and the messages wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fluidsynth.h>

#include "platform/sinks/message_ring.h"
#include "platform/sinks/sink.h"

struct SynthLive {
    fluid_settings_t* settings = nullptr;  // not owned
    fluid_audio_driver_t* driver = nullptr;
    fluid_synth_t* synth = nullptr;   // made and filled by the loader, then the device thread's
    std::vector<std::string> fonts;
    SinkClock clock;                  // no clock: every message plays at the next block
    uint32_t rate = 0;
    MachineTime latency = 0;          // from a message's machine time to the frame it plays at
    MessageRing ring;
    std::atomic<bool> ready{false};   // the SoundFonts are loaded: the device thread plays
    std::atomic<uint64_t> dropped{0};  // messages the ring had no room for
    std::atomic<uint64_t> late{0};     // messages that came after their frame was rendered
    std::thread loader;
    // The device thread's own:
    uint64_t rendered = 0;       // frames rendered since the synth was ready
    bool anchored = false;
    MachineTime anchor_time = 0;  // machine time that frame 0 stands for
    MachineTime window_earliest = INT64_MAX;  // earliest request of this second
    uint64_t window_end = 0;
};

// Starts the sound device (driver: a FluidSynth driver name, empty: the
// usual ones in turn); null when none opens. The SoundFonts in `fonts`
// (later over earlier) then load on a thread of their own.
std::unique_ptr<SynthLive> synth_live_start(fluid_settings_t* settings, const std::string& driver,
                                            std::vector<std::string> fonts, SinkClock clock);
// Queues one message (on the thread that sends the MIDI; never waits).
void synth_live_take(SynthLive& live, const MidiMessage& message);
// Stops the sound device, waits for the loader and frees the synth.
void synth_live_stop(SynthLive& live);

// The device thread's work: renders `len` frames of each side (silence
// until the synth is ready), playing every queued message at its frame.
void synth_live_render(SynthLive& live, int len, float* left, float* right);
// Keeps frame 0's machine time (the anchor) on the device's clock, for a
// request whose frame 0 would stand for machine time `start` if it came
// exactly on time: at once to an earlier start or to one a second or more
// later (after a stop), to a slightly later one only when every request of
// an eighth of a second came later.
void synth_live_follow(SynthLive& live, MachineTime start);

// The frame at which a message of machine time `t` plays, for a synth whose
// frame 0 stands for machine time `anchor` and that renders `rate` frames a
// second with `latency` in between (0 for a time at or before anchor).
uint64_t synth_live_frame(MachineTime t, MachineTime anchor, MachineTime latency, uint32_t rate);
