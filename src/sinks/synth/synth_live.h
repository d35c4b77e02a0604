// The built-in synth playing to a sound device. The thread that sends the
// MIDI only copies each message, with its machine time, into a ring. The
// sound device's own thread renders the audio: before each stretch of
// frames it applies every message whose machine time, plus a fixed latency
// (the device's buffer and the time a message may take to arrive), falls at
// or before that frame, so each message sounds from the 64-frame block that
// holds its time, as offline. On a PulseAudio server the synth has a stream
// of its own that keeps its place in time (pulse_stream.h), and frame 0's
// time follows where the server says the frames are heard; through any
// other FluidSynth driver it follows when the device asks for frames.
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

#include "sinks/message_ring.h"
#include "sinks/sink.h"
#include "sinks/sink_jack.h"
#include "sinks/synth/peak_limiter.h"
#include "sinks/synth/pulse_stream.h"

struct DriverOpening;

struct SynthLive {
    fluid_settings_t* settings = nullptr;  // not owned
    DriverOpening* opening = nullptr;      // the FluidSynth driver playing the synth
    PulseStream* pulse = nullptr;     // the synth's own stream, in place of a driver
    JackAudio* jack = nullptr;        // or its own ports on the JACK server
    fluid_synth_t* synth = nullptr;   // made and filled by the loader, then the device thread's
    std::vector<std::string> fonts;
    SinkClock clock;                  // no clock: every message plays at the next block
    uint32_t rate = 0;
    MachineTime latency = 0;          // from a message's machine time to the frame it plays at
    MachineTime buffer = 0;           // from a frame's rendering to its being heard (pulse)
    MessageRing ring;
    std::atomic<bool> ready{false};   // the SoundFonts are loaded: the device thread plays
    std::atomic<uint64_t> dropped{0};  // messages the ring had no room for
    std::atomic<uint64_t> late{0};     // messages that came after their frame was rendered
    int64_t longest_request_ns = 0;    // the device thread's longest request (told at the stop),
    uint64_t longest_request_at = 0;   // at this frame,
    uint64_t slow_requests = 0;        // and the requests that took longer than the audio they asked for
    std::thread loader;
    // The level the frames leave at (1: the synth's own), set from any
    // thread; they then pass the limiter, so no level ever clips.
    std::atomic<float> level{1.0f};
    PeakLimiter limiter;  // the device thread's
    // The device thread's own:
    uint64_t rendered = 0;       // frames rendered since the synth was ready
    bool anchored = false;
    MachineTime anchor_time = 0;  // machine time that frame 0 stands for
    MachineTime window_low = INT64_MAX;   // least and greatest distance from the
    MachineTime window_high = INT64_MIN;  // anchor of the starts of this window
    uint64_t window_end = 0;
};

// Starts the sound device (driver: a FluidSynth driver name, empty: the
// usual ones in turn), within a few seconds; null when none opens, with
// `why` (when given) set when the reason is known (JACK's: no server runs;
// a sound server that did not answer in time). The SoundFonts in `fonts`
// (later over earlier) then load on a thread of their own.
std::unique_ptr<SynthLive> synth_live_start(fluid_settings_t* settings, const std::string& driver,
                                            std::vector<std::string> fonts, SinkClock clock,
                                            std::string* why = nullptr);
// Queues one message (on the thread that sends the MIDI; never waits).
void synth_live_take(SynthLive& live, const MidiMessage& message);
// Stops the sound device, waits for the loader and frees the synth.
void synth_live_stop(SynthLive& live);

// The device thread's work: renders `len` frames of each side (silence
// until the synth is ready), playing every queued message at its frame.
// `start` is the machine time frame 0 stands for as this request tells it
// (see synth_live_follow). Frames due to be heard a second or more before
// now are left silent (their messages still apply).
void synth_live_render(SynthLive& live, int len, float* left, float* right, MachineTime start);
// The device thread's frames as they go to the device: at the live level,
// through the limiter (its 2 ms look-ahead later), in place.
void synth_live_level(SynthLive& live, int len, float* left, float* right);
// Keeps frame 0's machine time (the anchor) on the device's clock, for a
// request by which frame 0 stands for machine time `start`: to the first
// start at once, and to one a second or more away (after a stop); to a
// start only a little away when every start of an eighth of a second lay
// on that side by more than half a millisecond (a clock that runs apart
// from the machine's), by the least of them. Single late or early requests
// move nothing.
void synth_live_follow(SynthLive& live, MachineTime start);

// The frame at which a message of machine time `t` plays, for a synth whose
// frame 0 stands for machine time `anchor` and that renders `rate` frames a
// second with `latency` in between (0 for a time at or before anchor).
uint64_t synth_live_frame(MachineTime t, MachineTime anchor, MachineTime latency, uint32_t rate);
