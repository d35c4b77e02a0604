#include "platform/sinks/synth_live.h"

#include <sys/resource.h>
#include <unistd.h>

#include "platform/log.h"
#include "platform/sinks/synth_module.h"

namespace {

constexpr uint64_t RING_BYTES = 1u << 20;
// Room, beyond one audio period, for the sending thread's own lateness.
constexpr MachineTime LATENCY_MARGIN = 2 * TIME_UNITS_PER_MS;
// How late every request of a window may come before the anchor follows.
constexpr MachineTime ANCHOR_SLACK = TIME_UNITS_PER_MS / 2;
constexpr uint32_t ANCHOR_WINDOWS_PER_SECOND = 8;
// A request this much later than the anchor comes after a stop (SIGSTOP, a
// suspended device): the messages sent meanwhile play now, not seconds ahead.
constexpr MachineTime ANCHOR_STOPPED = TIME_UNITS_PER_SECOND;
// Frames per request: 64-frame requests cost the sound server too much to
// keep up on a busy machine; the size does not change when a message plays.
constexpr int PERIOD_FRAMES = 256;
constexpr int PERIODS = 4;

MachineTime time_of_frames(uint64_t frames, uint32_t rate) {
    return static_cast<MachineTime>(frames / rate) * TIME_UNITS_PER_SECOND +
           static_cast<MachineTime>(frames % rate) * TIME_UNITS_PER_SECOND / rate;
}

void load(SynthLive& live) {
    // Below the player's threads: on a busy machine the loading must not
    // hold back the start-up it runs beside.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
    live.synth = new_fluid_synth(live.settings);
    if (!live.synth) {
        dev_warn("synth: FluidSynth could not be created");
        return;
    }
    int loaded = 0;
    for (const std::string& path : live.fonts) {
        if (fluid_synth_sfload(live.synth, path.c_str(), 1) != FLUID_FAILED) ++loaded;
    }
    if (loaded == 0) dev_warn("synth: no SoundFont loaded");
    for (int module = 0; module < 2; ++module) synth_module_reset(live.synth, module);
    live.ready.store(true, std::memory_order_release);
}

}  // namespace

// Keeps frame 0's machine time (the anchor) on the device's clock. `start`
// is the machine time frame 0 would stand for if this request came exactly
// on time. The anchor is never later than a request: the device does not
// ask for a frame before its time, so a message stamped t is queued before
// the frame of t + latency is rendered. When the device falls behind (a
// clock slower than the machine's, or a gap the sound server filled with
// silence), every request of a window comes later than the anchor: the
// anchor moves up to the earliest of them, so what is heard keeps its
// distance from the machine's time instead of drifting away.
void synth_live_follow(SynthLive& live, MachineTime start) {
    // Earlier, or so much later that the process or the device was stopped: at once.
    if (!live.anchored || start < live.anchor_time || start > live.anchor_time + ANCHOR_STOPPED) {
        live.anchor_time = start;
    }
    live.anchored = true;
    if (start < live.window_earliest) live.window_earliest = start;
    if (live.rendered < live.window_end) return;
    if (live.window_earliest > live.anchor_time + ANCHOR_SLACK) live.anchor_time = live.window_earliest;
    live.window_earliest = INT64_MAX;
    live.window_end = live.rendered + live.rate / ANCHOR_WINDOWS_PER_SECOND;
}

void synth_live_render(SynthLive& live, int len, float* left, float* right) {
    if (!live.ready.load(std::memory_order_acquire)) return;
    if (live.clock.now) {
        synth_live_follow(live, live.clock.now(live.clock.ctx) - time_of_frames(live.rendered, live.rate));
    }
    const uint64_t end = live.rendered + static_cast<uint64_t>(len);
    int offset = 0;
    while (live.rendered < end) {
        uint64_t stop = end;
        MidiMessage m;
        while (ring_peek(live.ring, &m)) {
            uint64_t frame = live.clock.now ? synth_live_frame(m.last_at, live.anchor_time, live.latency, live.rate)
                                            : 0;
            if (frame > live.rendered) {
                stop = frame < stop ? frame : stop;
                break;
            }
            if (live.clock.now && frame + 64 < live.rendered) live.late.fetch_add(1, std::memory_order_relaxed);
            synth_module_play(live.synth, m);
            ring_pop(live.ring);
        }
        auto n = static_cast<int>(stop - live.rendered);
        fluid_synth_write_float(live.synth, n, left, offset, 1, right, offset, 1);
        offset += n;
        live.rendered = stop;
    }
}

namespace {

// The device thread's request: `len` frames into out[0] (left) and out[1]
// (right), zeroed beforehand.
int render(void* data, int len, int nfx, float** fx, int nout, float** out) {
    (void)nfx;
    (void)fx;
    if (nout >= 1) synth_live_render(*static_cast<SynthLive*>(data), len, out[0], nout > 1 ? out[1] : out[0]);
    return FLUID_OK;
}

fluid_audio_driver_t* open_driver(fluid_settings_t* settings, const std::string& name, SynthLive& live) {
    if (fluid_settings_setstr(settings, "audio.driver", name.c_str()) != FLUID_OK) return nullptr;
    return new_fluid_audio_driver2(settings, render, &live);
}

}  // namespace

uint64_t synth_live_frame(MachineTime t, MachineTime anchor, MachineTime latency, uint32_t rate) {
    MachineTime d = t + latency - anchor;
    if (d <= 0) return 0;
    return static_cast<uint64_t>(d / TIME_UNITS_PER_SECOND) * rate +
           static_cast<uint64_t>(d % TIME_UNITS_PER_SECOND * rate / TIME_UNITS_PER_SECOND);
}

std::unique_ptr<SynthLive> synth_live_start(fluid_settings_t* settings, const std::string& driver,
                                            std::vector<std::string> fonts, SinkClock clock) {
    auto live = std::make_unique<SynthLive>();
    live->settings = settings;
    live->fonts = std::move(fonts);
    live->clock = clock;
    double rate = 0;
    fluid_settings_getnum(settings, "synth.sample-rate", &rate);
    live->rate = static_cast<uint32_t>(rate);
    fluid_settings_setint(settings, "audio.period-size", PERIOD_FRAMES);
    fluid_settings_setint(settings, "audio.periods", PERIODS);
    live->latency = time_of_frames(PERIOD_FRAMES, live->rate) + LATENCY_MARGIN;
    ring_init(live->ring, RING_BYTES);
    // JACK would start a sound server of its own and "file" is not a device:
    // they are used only when asked for by name.
    if (!driver.empty()) {
        live->driver = open_driver(settings, driver, *live);
    } else {
        for (const char* name : {"pulseaudio", "pipewire", "alsa", "oss"}) {
            live->driver = open_driver(settings, name, *live);
            if (live->driver) break;
        }
    }
    if (!live->driver) return nullptr;
    SynthLive* l = live.get();
    live->loader = std::thread([l] { load(*l); });
    return live;
}

void synth_live_take(SynthLive& live, const MidiMessage& m) {
    if (!ring_push(live.ring, m)) live.dropped.fetch_add(1, std::memory_order_relaxed);
}

void synth_live_stop(SynthLive& live) {
    if (live.driver) delete_fluid_audio_driver(live.driver);
    live.driver = nullptr;
    if (live.loader.joinable()) live.loader.join();
    ring_discard(live.ring);
    if (uint64_t n = live.dropped.load()) dev_warn("synth: %llu messages found the queue full", (unsigned long long)n);
    if (uint64_t n = live.late.load()) dev_warn("synth: %llu messages came after their time", (unsigned long long)n);
    if (live.synth) delete_fluid_synth(live.synth);
    live.synth = nullptr;
}
