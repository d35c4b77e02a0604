// A playback stream to a PulseAudio server (or PipeWire's PulseAudio
// service), fed from a render callback on a real-time thread of its own.
// The stream keeps its place in time: after an underrun (the thread or the
// server held up) the server plays silence and goes on, so every later
// frame still plays at the time it stood for, and frames that come too late
// are dropped rather than shifting all that follows. With each request the
// callback learns how long until its first frame is heard.
#pragma once

#include <cstdint>

// Renders `frames` frames of each side. `heard_in_us` is how long, from
// now, until the first of them is heard (negative: it is already past, the
// stream fell behind); `heard_known` is false until the server has reported
// its timing.
using PulseRender = void (*)(void* ctx, int frames, float* left, float* right, int64_t heard_in_us,
                             bool heard_known);

struct PulseStreamSetup {
    uint32_t rate = 44100;
    uint32_t buffer_frames = 0;   // from a frame's rendering to its being heard (server and stream)
    uint32_t request_frames = 0;  // the server asks for more once this much has played
    const char* name = "quelp";
};

struct PulseStream;

// Connects to the default server and starts the stream, within a couple of
// seconds; null (nothing left running) when no server answers or the stream
// is refused, with *timed_out (when given) set when the server took the
// connection but gave no answer in time.
PulseStream* pulse_stream_open(const PulseStreamSetup& setup, PulseRender render, void* ctx,
                               bool* timed_out = nullptr);
// Stops the thread, closes the stream and frees it; null is allowed.
void pulse_stream_close(PulseStream* stream);
