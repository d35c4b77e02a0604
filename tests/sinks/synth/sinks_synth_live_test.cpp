// The built-in synth on a sound device, without one: the device's requests
// are made by the test, at the times a device would make them. Each message
// plays at the frame of its machine time plus the latency, as offline, and
// the frames keep the device's clock.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "sinks/synth/synth_live.h"
#include "sinks/synth/synth_module.h"

namespace {

constexpr uint32_t RATE = 44100;
const MachineTime MS = TIME_UNITS_PER_MS;

TEST(SynthLive, FrameOfAMessage) {
    struct Case {
        MachineTime t, anchor, latency;
        uint32_t rate;
        uint64_t frame;
    };
    const Case cases[] = {
        {0, 0, 0, RATE, 0},
        {100 * MS, 0, 0, RATE, 4410},
        {100 * MS, 0, 5 * MS, RATE, 4630},          // 105 ms, truncated
        {100 * MS, 200 * MS, 5 * MS, RATE, 0},      // before frame 0: at once
        {3600'000 * MS, 1000 * MS, 0, 96000, 345'504'000},  // an hour in, no overflow
    };
    for (const Case& c : cases) {
        EXPECT_EQ(synth_live_frame(c.t, c.anchor, c.latency, c.rate), c.frame) << c.t << " " << c.anchor;
    }
}

// Requests of 256 frames by which frame 0 stands for `start[i]`.
MachineTime anchor_after(const std::vector<MachineTime>& starts) {
    SynthLive live;
    live.rate = RATE;
    for (MachineTime s : starts) {
        synth_live_follow(live, s);
        live.rendered += 256;
    }
    return live.anchor_time;
}

TEST(SynthLive, AnchorFollowsTheDevice) {
    const MachineTime base = 1000 * MS;
    // An eighth of a second is about 22 requests of 256 frames.
    std::vector<MachineTime> jitter;
    for (int i = 0; i < 90; ++i) jitter.push_back(base + (i % 3 - 1) * MS / 3);
    struct Case {
        const char* what;
        size_t from;          // starts from here on are moved by `by`
        size_t to;            // up to here
        MachineTime by;
        MachineTime anchor;   // where the anchor ends
    };
    const Case cases[] = {
        {"jitter either way moves nothing", 0, 0, 0, base},
        {"one late request moves nothing", 40, 41, 30 * MS, base},
        {"one early request moves nothing", 40, 41, -3 * MS, base},
        {"every request a little late, within the slack: nothing", 10, 90, MS * 2 / 5, base},
        {"a slower device: it follows by the least", 10, 90, 30 * MS, base + 30 * MS - MS / 3},
        {"a faster device: it follows by the least", 10, 90, -2 * MS, base - 2 * MS + MS / 3},
        {"after a stop: at once", 61, 90, 5000 * MS, base + 5000 * MS},
        {"after the machine re-based its clock: at once", 61, 90, -4000 * MS, base - 4000 * MS},
    };
    for (const Case& c : cases) {
        std::vector<MachineTime> starts = jitter;
        for (size_t i = c.from; i < c.to; ++i) starts[i] += c.by;
        // A start on time opens the run.
        starts[0] = base;
        EXPECT_EQ(anchor_after(starts), c.anchor) << c.what;
    }
}

fluid_synth_t* make_synth(fluid_settings_t* settings, const char* font) {
    fluid_synth_t* synth = new_fluid_synth(settings);
    int id = fluid_synth_sfload(synth, font, 1);
    if (id == FLUID_FAILED) return synth;
    for (int module = 0; module < 2; ++module) synth_module_reset(synth, module);
    // The small GS font may lack bank 0 program 0: both sides play its first preset.
    fluid_sfont_t* sfont = fluid_synth_get_sfont_by_id(synth, id);
    fluid_sfont_iteration_start(sfont);
    fluid_preset_t* preset = fluid_sfont_iteration_next(sfont);
    for (int ch = 0; ch < 2; ++ch) {
        fluid_synth_program_select(synth, ch, id, fluid_preset_get_banknum(preset), fluid_preset_get_num(preset));
    }
    return synth;
}

struct Timed {
    MachineTime at;
    std::vector<uint8_t> bytes;
};

// Device requests of uneven sizes, each a little late as a device's are,
// against an offline render that applies each message at the frame of its
// machine time: the same samples, to the last bit.
TEST(SynthLive, SoundsAsOfflineWhateverTheRequests) {
    const char* font = "/usr/share/sounds/sf2/FluidR3_GS.sf2";
    struct stat st {};
    if (stat(font, &st) != 0) GTEST_SKIP() << "no GS SoundFont installed";
    const std::vector<Timed> script = {
        {100 * MS, {0x90, 0x3C, 0x7F}},
        {101 * MS + MS / 5, {0x91, 0x40, 0x7F}},  // 1.2 ms later, another channel
        {150 * MS, {0x80, 0x3C, 0x00}},
        {230 * MS + 7, {0xB1, 0x0A, 0x00}},
        {231 * MS, {0x90, 0x43, 0x60}},
        {400 * MS, {0x81, 0x40, 0x00}},
    };
    // One 256-frame request and a margin, as with a device.
    const MachineTime latency = 256 * TIME_UNITS_PER_SECOND / RATE + 2 * MS;
    const uint64_t total = RATE * 6 / 10;

    for (int level : {FLUID_WARN, FLUID_INFO}) fluid_set_log_function(level, nullptr, nullptr);
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setint(settings, "synth.midi-channels", 32);
    fluid_settings_setnum(settings, "synth.sample-rate", RATE);

    fluid_synth_t* ref = make_synth(settings, font);
    std::vector<float> want_l(total), want_r(total);
    uint64_t done = 0;
    for (const Timed& t : script) {
        auto frame = static_cast<uint64_t>(t.at * RATE / TIME_UNITS_PER_SECOND);
        fluid_synth_write_float(ref, static_cast<int>(frame - done), want_l.data(), static_cast<int>(done), 1,
                                want_r.data(), static_cast<int>(done), 1);
        done = frame;
        MidiMessage m{MIDI_MSG_CHANNEL, 0, false, t.bytes.data(), static_cast<uint32_t>(t.bytes.size()), t.at, t.at};
        synth_module_play(ref, m);
    }
    fluid_synth_write_float(ref, static_cast<int>(total - done), want_l.data(), static_cast<int>(done), 1,
                            want_r.data(), static_cast<int>(done), 1);

    struct Device {
        SynthLive live;
        MachineTime late = 0;
    } device;
    SynthLive& live = device.live;
    live.synth = make_synth(settings, font);
    live.rate = RATE;
    live.latency = latency;
    ring_init(live.ring, 1 << 16);
    // Frame 0 stands for machine time `latency`, so a message plays at the
    // frame of its own time, as offline.
    live.clock = SinkClock{[](void* ctx) {
                               auto* d = static_cast<Device*>(ctx);
                               MachineTime on_time = d->live.latency + static_cast<MachineTime>(d->live.rendered) *
                                                                            TIME_UNITS_PER_SECOND / RATE;
                               return on_time + d->late;
                           },
                           &device};
    live.ready.store(true);

    std::vector<float> got_l(total), got_r(total);
    const int sizes[] = {256, 64, 200, 17, 256};
    size_t next = 0;
    for (int i = 0; live.rendered < total; ++i) {
        device.late = (i % 4) * MS / 3;
        MachineTime now = live.clock.now(live.clock.ctx);
        // Every message whose time has come is queued by now.
        while (next < script.size() && script[next].at <= now) {
            const Timed& t = script[next++];
            synth_live_take(live, MidiMessage{MIDI_MSG_CHANNEL, 0, false, t.bytes.data(),
                                              static_cast<uint32_t>(t.bytes.size()), t.at, t.at});
        }
        int n = std::min<int>(sizes[i % 5], static_cast<int>(total - live.rendered));
        uint64_t at = live.rendered;
        synth_live_render(live, n, got_l.data() + at, got_r.data() + at,
                          now - static_cast<MachineTime>(at) * TIME_UNITS_PER_SECOND / RATE);
    }
    EXPECT_EQ(live.anchor_time, latency);
    EXPECT_EQ(live.late.load(), 0u);
    EXPECT_GT(*std::max_element(want_l.begin(), want_l.end()), 0.01f) << "the notes sound";
    size_t first_difference = total;
    for (size_t i = 0; i < total && first_difference == total; ++i) {
        if (got_l[i] != want_l[i] || got_r[i] != want_r[i]) first_difference = i;
    }
    EXPECT_EQ(first_difference, total) << "live and offline part at frame " << first_difference;

    delete_fluid_synth(live.synth);
    ring_discard(live.ring);
    delete_fluid_synth(ref);
    delete_fluid_settings(settings);
}


// After a stop the stream asks for all the frames it played without the
// synth, heard long ago: a note sounding then is not computed for them, and
// sounds again from the first request heard now.
TEST(SynthLive, FramesHeardLongAgoAreNotComputed) {
    const char* font = "/usr/share/sounds/sf2/FluidR3_GS.sf2";
    struct stat st {};
    if (stat(font, &st) != 0) GTEST_SKIP() << "no GS SoundFont installed";
    for (int level : {FLUID_WARN, FLUID_INFO}) fluid_set_log_function(level, nullptr, nullptr);
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setint(settings, "synth.midi-channels", 32);
    fluid_settings_setnum(settings, "synth.sample-rate", RATE);
    SynthLive live;
    live.synth = make_synth(settings, font);
    live.rate = RATE;
    ring_init(live.ring, 1 << 16);
    MachineTime now = 10'000 * MS;
    live.clock = SinkClock{[](void* ctx) { return *static_cast<MachineTime*>(ctx); }, &now};
    live.ready.store(true);
    const uint8_t on[] = {0x90, 0x3C, 0x7F};
    synth_live_take(live, MidiMessage{MIDI_MSG_CHANNEL, 0, false, on, 3, 0, 0});

    const MachineTime block = 1024 * TIME_UNITS_PER_SECOND / RATE;
    struct Case {
        const char* what;
        MachineTime heard_ago;  // of the request's last frame
        bool sounds;
    };
    const Case cases[] = {
        {"ten seconds ago (a stop): nothing computed", 10'000 * MS - block, false},
        {"a little over a second ago: nothing computed", 1'100 * MS, false},
        {"half a second ago (a stall): computed", 500 * MS, true},
        {"heard now: computed", 0, true},
    };
    for (const Case& c : cases) {
        std::vector<float> l(1024), r(1024);
        const MachineTime end = static_cast<MachineTime>(live.rendered + 1024) * TIME_UNITS_PER_SECOND / RATE;
        const MachineTime start = now - c.heard_ago - end;
        synth_live_render(live, 1024, l.data(), r.data(), start);
        EXPECT_EQ(*std::max_element(l.begin(), l.end()) > 0.01f, c.sounds) << c.what;
        EXPECT_TRUE(ring_empty(live.ring)) << c.what << ": the note-on was applied";
    }
    delete_fluid_synth(live.synth);
    ring_discard(live.ring);
    delete_fluid_settings(settings);
}

}  // namespace

namespace {

// The live level goes through the limiter: however loud, no sample passes
// the ceiling, and at the synth's own level quiet frames come out as they
// went in, a look-ahead later.
TEST(SynthLive, TheLevelNeverClips) {
    for (float level : {1.0f, 10.0f, 1000.0f}) {
        SynthLive live;
        live.rate = RATE;
        live.level.store(level);
        std::vector<float> l(4096), r(4096);
        for (size_t i = 0; i < l.size(); ++i) l[i] = r[i] = 0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
        const std::vector<float> in = l;
        synth_live_level(live, static_cast<int>(l.size()), l.data(), r.data());
        float peak = 0;
        for (float x : l) peak = std::max(peak, std::fabs(x));
        EXPECT_LE(peak, LIMITER_CEILING) << level;
        if (level == 1.0f) {
            const size_t delay = static_cast<size_t>(live.limiter.window - 1);
            EXPECT_EQ(l[1000 + delay], in[1000]);
        }
    }
}

}  // namespace
