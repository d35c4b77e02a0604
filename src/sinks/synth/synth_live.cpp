#include "sinks/synth/synth_live.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include "common/log.h"
#include "sinks/sink_jack.h"
#include "sinks/synth/synth_module.h"

namespace {

constexpr uint64_t RING_BYTES = 1u << 20;
// How far every start of a window may lie from the anchor before it follows.
constexpr MachineTime ANCHOR_SLACK = TIME_UNITS_PER_MS / 2;
constexpr uint32_t ANCHOR_WINDOWS_PER_SECOND = 8;
// A start this far from the anchor comes after a stop (SIGSTOP, a suspended
// device): the messages sent meanwhile play now, not seconds ahead.
constexpr MachineTime ANCHOR_STOPPED = TIME_UNITS_PER_SECOND;
// The synth's own stream: deep enough that this host's stalls of a thread
// (up to 20-30 ms on a busy machine) seldom empty it; the server asks for
// more every 256 frames.
constexpr MachineTime PULSE_BUFFER = 40 * TIME_UNITS_PER_MS;
constexpr uint32_t PULSE_REQUEST_FRAMES = 256;
// A FluidSynth driver's frames per request: 64-frame requests cost the sound
// server too much to keep up on a busy machine; the size does not change
// when a message plays.
constexpr int PERIOD_FRAMES = 256;
constexpr int PERIODS = 4;
// The sound device's whole opening (the synth's own stream, then a
// FluidSynth driver) has this long: past it the synth is silent and the
// player starts. A driver's opening goes on a thread of its own, as one can
// wait without end on a sound server that does not answer (ALSA's PulseAudio
// plugin does); the drivers get at least DRIVER_OPEN_LEAST.
constexpr auto OPEN_BOUND = std::chrono::seconds(3);
constexpr auto DRIVER_OPEN_LEAST = std::chrono::seconds(1);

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
// is the machine time frame 0 stands for by this request: where the server
// says the frames are heard, or, from a driver, when the device asked for
// them. Single requests stray either way (a device thread or a timing
// report held up), and a server that keeps its place never shifts, so the
// anchor stays put unless every start of a window lay on one side of it:
// then the device's clock runs apart from the machine's, and the anchor
// moves by the least distance of the window. After a stop it jumps.
void synth_live_follow(SynthLive& live, MachineTime start) {
    const MachineTime d = start - live.anchor_time;
    if (!live.anchored || d > ANCHOR_STOPPED || d < -ANCHOR_STOPPED) {
        live.anchor_time = start;
        live.anchored = true;
        live.window_low = INT64_MAX;
        live.window_high = INT64_MIN;
        live.window_end = live.rendered + live.rate / ANCHOR_WINDOWS_PER_SECOND;
        return;
    }
    if (d < live.window_low) live.window_low = d;
    if (d > live.window_high) live.window_high = d;
    if (live.rendered < live.window_end) return;
    if (live.window_low > ANCHOR_SLACK) live.anchor_time += live.window_low;
    if (live.window_high < -ANCHOR_SLACK) live.anchor_time += live.window_high;
    live.window_low = INT64_MAX;
    live.window_high = INT64_MIN;
    live.window_end = live.rendered + live.rate / ANCHOR_WINDOWS_PER_SECOND;
}

void synth_live_render(SynthLive& live, int len, float* left, float* right, MachineTime start) {
    if (!live.ready.load(std::memory_order_acquire)) return;
    if (live.clock.now) synth_live_follow(live, start);
    const uint64_t end = live.rendered + static_cast<uint64_t>(len);
    // Frames that were to be heard a second or more ago (the process was
    // stopped while the device played on) are never heard: their messages
    // are applied, their sound is not computed, so the span a long stop
    // missed is passed over at once rather than keeping the sound away
    // after the continue while it is rendered for nothing.
    const bool unheard =
        live.clock.now && start + time_of_frames(end, live.rate) < live.clock.now(live.clock.ctx) - ANCHOR_STOPPED;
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
        if (!unheard) fluid_synth_write_float(live.synth, n, left, offset, 1, right, offset, 1);
        offset += n;
        live.rendered = stop;
    }
}

void synth_live_level(SynthLive& live, int len, float* left, float* right) {
    if (live.limiter.delay.empty()) peak_limiter_start(live.limiter, static_cast<int>(live.rate));
    const float level = live.level.load(std::memory_order_relaxed);
    for (int i = 0; i < len; ++i) {
        float l = 0, r = 0;
        double gain = 1;
        peak_limiter_push(live.limiter, left[i] * level, right[i] * level, &l, &r, &gain);
        left[i] = l;
        if (right != left) right[i] = r;
    }
}

namespace {

// Machine time now less the frames rendered: frame 0's time for a request
// made `ahead` before its first frame is due (0 without a clock).
MachineTime frame_zero(const SynthLive& live, MachineTime ahead) {
    if (!live.clock.now) return 0;
    return live.clock.now(live.clock.ctx) + ahead - time_of_frames(live.rendered, live.rate);
}

// Keeps the longest request the device thread made, and counts those that
// took longer than the frames they asked for last.
void note_request(SynthLive& live, std::chrono::steady_clock::time_point began, int frames) {
    const int64_t took =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began).count();
    if (took > live.longest_request_ns) {
        live.longest_request_ns = took;
        live.longest_request_at = live.rendered;
    }
    if (took * live.rate > int64_t{frames} * 1'000'000'000) ++live.slow_requests;
}

}  // namespace

// A FluidSynth driver being opened on a thread of its own, and once opened
// in time, the live synth's (`live` is set then; until it is the driver
// plays silence). An opening given up on belongs to its thread: the thread
// frees the driver it may still get, the settings copy it opened with and
// the opening, and touches nothing else.
struct DriverOpening {
    enum State { OPENING, DONE, ABANDONED };
    std::mutex mutex;
    std::condition_variable done;
    State state = OPENING;
    fluid_settings_t* settings = nullptr;  // the opening's own copy
    std::vector<std::string> names;        // tried in turn
    fluid_audio_driver_t* driver = nullptr;
    std::string name;                      // of the driver that opened
    std::atomic<SynthLive*> live{nullptr};
    std::thread thread;
};

namespace {

// A FluidSynth driver's request: `len` frames into out[0] (left) and out[1]
// (right), zeroed beforehand, due as the device asks.
int render(void* data, int len, int nfx, float** fx, int nout, float** out) {
    (void)nfx;
    (void)fx;
    SynthLive* adopted = static_cast<DriverOpening*>(data)->live.load(std::memory_order_acquire);
    if (!adopted) return FLUID_OK;
    auto& live = *adopted;
    const auto began = std::chrono::steady_clock::now();
    if (nout >= 1) {
        synth_live_render(live, len, out[0], nout > 1 ? out[1] : out[0], frame_zero(live, 0));
        synth_live_level(live, len, out[0], nout > 1 ? out[1] : out[0]);
    }
    note_request(live, began, len);
    return FLUID_OK;
}

// The synth's own stream's request, heard `heard_in_us` from now; until the
// server has told its timing, a full buffer ahead.
void render_pulse(void* data, int frames, float* left, float* right, int64_t heard_in_us, bool heard_known) {
    auto& live = *static_cast<SynthLive*>(data);
    const auto began = std::chrono::steady_clock::now();
    const MachineTime ahead = heard_known ? time_from_us(heard_in_us) : live.buffer;
    synth_live_render(live, frames, left, right, frame_zero(live, ahead));
    synth_live_level(live, frames, left, right);
    note_request(live, began, frames);
}

// A period of the JACK server, rendered in its process callback; `heard` is
// when its first frame is heard, on the server's frame clock.
void render_jack(void* data, int frames, float* left, float* right, MachineTime heard) {
    auto& live = *static_cast<SynthLive*>(data);
    const auto began = std::chrono::steady_clock::now();
    synth_live_render(live, frames, left, right, heard - time_of_frames(live.rendered, live.rate));
    synth_live_level(live, frames, left, right);
    note_request(live, began, frames);
}

// The synth's own ports on a JACK server (driver "jack" or "jack:PORTS",
// the ports it connects to); its rate becomes the server's.
bool open_jack(fluid_settings_t* settings, const std::string& driver, SynthLive& live, std::string* why) {
    std::string error;
    uint32_t rate = 0, ahead = 0;
    live.jack = jack_audio_open(driver.size() > 5 ? driver.substr(5) : "", live.clock, render_jack, &live, &rate,
                                &ahead, error);
    if (!live.jack) {
        dev_warn("synth: JACK: %s", error.c_str());
        if (why) *why = error;
        return false;
    }
    live.rate = rate;
    fluid_settings_setnum(settings, "synth.sample-rate", rate);
    fluid_settings_setstr(settings, "audio.driver", "jack");
    // A message may come HOST_OUTPUT_LATENCY after its time, and the last
    // frame of a period is rendered `ahead` before it is heard.
    live.latency = HOST_OUTPUT_LATENCY + time_of_frames(ahead, rate);
    return true;
}

// Copies every setting of `from` into a fresh settings object.
fluid_settings_t* copy_settings(fluid_settings_t* from) {
    fluid_settings_t* to = new_fluid_settings();
    if (!to) return nullptr;
    struct Pair {
        fluid_settings_t* from;
        fluid_settings_t* to;
    } pair{from, to};
    fluid_settings_foreach(from, &pair, [](void* data, const char* name, int type) {
        auto& p = *static_cast<Pair*>(data);
        if (type == FLUID_NUM_TYPE) {
            double v = 0;
            if (fluid_settings_getnum(p.from, name, &v) == FLUID_OK) fluid_settings_setnum(p.to, name, v);
        } else if (type == FLUID_INT_TYPE) {
            int v = 0;
            if (fluid_settings_getint(p.from, name, &v) == FLUID_OK) fluid_settings_setint(p.to, name, v);
        } else if (type == FLUID_STR_TYPE) {
            char* v = nullptr;
            if (fluid_settings_dupstr(p.from, name, &v) == FLUID_OK && v) fluid_settings_setstr(p.to, name, v);
            fluid_free(v);
        }
    });
    return to;
}

void open_drivers(DriverOpening* o) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    fluid_audio_driver_t* driver = nullptr;
    std::string opened;
    for (const std::string& name : o->names) {
        if (fluid_settings_setstr(o->settings, "audio.driver", name.c_str()) != FLUID_OK) continue;
        driver = new_fluid_audio_driver2(o->settings, render, o);
        if (driver) {
            opened = name;
            break;
        }
    }
    std::unique_lock<std::mutex> lock(o->mutex);
    if (o->state == DriverOpening::ABANDONED) {
        lock.unlock();
        if (driver) delete_fluid_audio_driver(driver);
        delete_fluid_settings(o->settings);
        delete o;
        return;
    }
    o->driver = driver;
    o->name = opened;
    o->state = DriverOpening::DONE;
    o->done.notify_all();
}

void close_drivers(DriverOpening* o) {
    if (!o) return;
    if (o->driver) delete_fluid_audio_driver(o->driver);
    if (o->settings) delete_fluid_settings(o->settings);
    delete o;
}

// Opens the first of `names` that opens, by `deadline` (at the least
// DRIVER_OPEN_LEAST from now); false when none did, with *timed_out set when
// the time ran out first (the opening then goes on alone and cleans up after
// itself).
bool open_driver(fluid_settings_t* settings, std::vector<std::string> names, SynthLive& live,
                 std::chrono::steady_clock::time_point deadline, bool* timed_out) {
    auto* o = new DriverOpening;
    o->names = std::move(names);
    o->settings = copy_settings(settings);
    if (!o->settings) {
        delete o;
        return false;
    }
    try {
        o->thread = std::thread(open_drivers, o);
    } catch (const std::system_error&) {
        dev_warn("synth: no thread to open the sound device on");
        close_drivers(o);
        return false;
    }
    deadline = std::max(deadline, std::chrono::steady_clock::now() + DRIVER_OPEN_LEAST);
    std::unique_lock<std::mutex> lock(o->mutex);
    if (!o->done.wait_until(lock, deadline, [o] { return o->state == DriverOpening::DONE; })) {
        o->state = DriverOpening::ABANDONED;
        o->thread.detach();
        *timed_out = true;
        dev_warn("synth: the sound device did not open in time");
        return false;
    }
    lock.unlock();
    o->thread.join();
    if (!o->driver) {
        close_drivers(o);
        return false;
    }
    fluid_settings_setstr(settings, "audio.driver", o->name.c_str());
    o->live.store(&live, std::memory_order_release);
    live.opening = o;
    return true;
}

// The synth's own stream to a PulseAudio server; names the driver in the
// settings, as the status line reads it.
bool open_pulse(fluid_settings_t* settings, SynthLive& live, bool* timed_out) {
    PulseStreamSetup setup;
    setup.rate = live.rate;
    setup.buffer_frames = static_cast<uint32_t>(live.buffer * live.rate / TIME_UNITS_PER_SECOND);
    setup.request_frames = PULSE_REQUEST_FRAMES;
    live.pulse = pulse_stream_open(setup, render_pulse, &live, timed_out);
    if (live.pulse) fluid_settings_setstr(settings, "audio.driver", "pulseaudio");
    return live.pulse != nullptr;
}

}  // namespace

uint64_t synth_live_frame(MachineTime t, MachineTime anchor, MachineTime latency, uint32_t rate) {
    MachineTime d = t + latency - anchor;
    if (d <= 0) return 0;
    return static_cast<uint64_t>(d / TIME_UNITS_PER_SECOND) * rate +
           static_cast<uint64_t>(d % TIME_UNITS_PER_SECOND * rate / TIME_UNITS_PER_SECOND);
}

std::unique_ptr<SynthLive> synth_live_start(fluid_settings_t* settings, const std::string& driver,
                                            std::vector<std::string> fonts, SinkClock clock, std::string* why) {
    auto live = std::make_unique<SynthLive>();
    live->settings = settings;
    live->fonts = std::move(fonts);
    live->clock = clock;
    double rate = 0;
    fluid_settings_getnum(settings, "synth.sample-rate", &rate);
    live->rate = static_cast<uint32_t>(rate);
    fluid_settings_setint(settings, "audio.period-size", PERIOD_FRAMES);
    fluid_settings_setint(settings, "audio.periods", PERIODS);
    ring_init(live->ring, RING_BYTES);
    // Messages reach the synth up to HOST_OUTPUT_LATENCY after their time;
    // on top of that comes the time from rendering a frame to hearing it.
    live->buffer = PULSE_BUFFER;
    live->latency = HOST_OUTPUT_LATENCY + live->buffer;
    const auto deadline = std::chrono::steady_clock::now() + OPEN_BOUND;
    bool timed_out = false;
    if (driver.empty() || driver == "pulseaudio") open_pulse(settings, *live, &timed_out);
    if (driver == "jack" || driver.rfind("jack:", 0) == 0) {
        if (!open_jack(settings, driver, *live, why)) return nullptr;
    } else if (!live->pulse) {
        live->latency = HOST_OUTPUT_LATENCY + time_of_frames(PERIOD_FRAMES, live->rate);
        // JACK would start a sound server of its own and "file" is not a
        // device: they are used only when asked for by name.
        std::vector<std::string> names;
        if (driver.empty()) names = {"pipewire", "alsa", "oss"};
        if (!driver.empty() && driver != "pulseaudio") names = {driver};
        if (names.empty() || !open_driver(settings, names, *live, deadline, &timed_out)) {
            if (timed_out && why) {
                *why = "the sound server did not answer within " +
                       std::to_string(std::chrono::duration_cast<std::chrono::seconds>(OPEN_BOUND).count()) + " s";
            }
            return nullptr;
        }
    }
    SynthLive* l = live.get();
    live->loader = std::thread([l] { load(*l); });
    return live;
}

void synth_live_take(SynthLive& live, const MidiMessage& m) {
    if (!ring_push(live.ring, m)) live.dropped.fetch_add(1, std::memory_order_relaxed);
}

void synth_live_stop(SynthLive& live) {
    close_drivers(live.opening);
    live.opening = nullptr;
    pulse_stream_close(live.pulse);
    live.pulse = nullptr;
    jack_audio_close(live.jack);
    live.jack = nullptr;
    if (live.loader.joinable()) live.loader.join();
    ring_discard(live.ring);
    if (uint64_t n = live.dropped.load()) dev_warn("synth: %llu messages found the queue full", (unsigned long long)n);
    if (uint64_t n = live.late.load()) dev_warn("synth: %llu messages came after their time", (unsigned long long)n);
    dev_warn("synth: the longest device request took %.3f ms at %.3f s; %llu took longer than the audio they asked for",
             static_cast<double>(live.longest_request_ns) / 1e6,
             static_cast<double>(live.longest_request_at) / static_cast<double>(live.rate),
             static_cast<unsigned long long>(live.slow_requests));
    if (live.synth) delete_fluid_synth(live.synth);
    live.synth = nullptr;
}
