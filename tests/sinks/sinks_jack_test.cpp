// The JACK MIDI sink against a real JACK server (a private dummy one) and a
// real receiving client: each message at the frame of its machine time, in
// order, exclusives whole, nothing lost when a port buffer fills, no server,
// a server that goes away, and ports chosen by a part of their name.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sinks/jack_server.h"
#include "sinks/midi_streams.h"
#include "sinks/sink_jack.h"
#include "sinks/sinks.h"

namespace {

MachineTime monotonic_now(void*) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * TIME_UNITS_PER_SECOND + ts.tv_nsec * TIME_UNITS_PER_US / 1000;
}

const SinkClock CLOCK{monotonic_now, nullptr};

// Where a line goes, without the server's counts after it (an xrun of the
// dummy server on a busy machine adds ", 1 xrun").
std::string port_words(const JackSink& sink, MidiLine line) {
    const std::string w = sink.words(line);
    return w.substr(0, w.find(", "));
}

uint8_t stream_of(MidiLine line) {
    for (int s = 0; s < MIDI_STREAM_COUNT; ++s) {
        if (midi_stream_line(static_cast<MidiStream>(s)) == line) return static_cast<uint8_t>(s);
    }
    return 0;
}

MidiMessage message(const std::vector<uint8_t>& bytes, MachineTime at, MidiLine line = MIDI_LINE_SMPU_A) {
    MidiMessage m{};
    m.kind = bytes[0] == 0xF0 ? MIDI_MSG_SYSEX : MIDI_MSG_CHANNEL;
    m.stream = stream_of(line);
    m.bytes = bytes.data();
    m.length = static_cast<uint32_t>(bytes.size());
    m.at = at;
    m.last_at = at;
    return m;
}

std::vector<uint8_t> sysex(size_t length, uint8_t seed) {
    std::vector<uint8_t> s(length);
    for (size_t i = 0; i < length; ++i) s[i] = static_cast<uint8_t>((seed + i) & 0x7F);
    s.front() = 0xF0;
    s.back() = 0xF7;
    return s;
}

struct Reports {
    std::vector<std::string> said;
    static void take(void* ctx, const char* text) { static_cast<Reports*>(ctx)->said.push_back(text); }
};

class JackSinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.running()) GTEST_SKIP() << "jackd (jackd2) is not installed or did not start";
        ASSERT_TRUE(recorder.ok());
    }
    JackTestServer server;
    JackRecorder recorder;
};

TEST_F(JackSinkTest, EachMessageAtTheFrameOfItsTimeInOrderWithExclusivesWhole) {
    JackSink sink;
    std::string error;
    ASSERT_EQ(sink.open("rec:in", {MIDI_LINE_SMPU_A}, CLOCK, nullptr, nullptr, error), 0) << error;
    EXPECT_EQ(port_words(sink, MIDI_LINE_SMPU_A), "JACK quelp:smpu_a \xE2\x86\x92 rec:in");
    // Stamped ahead of now, so that every one is in the ring long before
    // its frame: the spacing of the frames must be that of the times, to
    // far less than a period (a sink that wrote each at the start of its
    // period would be off by up to 255 frames).
    const MachineTime start = monotonic_now(nullptr) + 100 * TIME_UNITS_PER_MS;
    const std::vector<MachineTime> offsets_us = {0, 1000, 1021, 5333, 5334, 12000, 30000, 30000, 47917};
    std::vector<std::vector<uint8_t>> sent;
    for (size_t i = 0; i < offsets_us.size(); ++i) {
        sent.push_back(i == 4 ? sysex(300, 7) : std::vector<uint8_t>{0x90, static_cast<uint8_t>(60 + i), 100});
    }
    for (size_t i = 0; i < sent.size(); ++i) sink.take(message(sent[i], start + time_from_us(offsets_us[i])));
    ASSERT_TRUE(recorder.wait_for(sent.size())) << recorder.count() << " came; " << sink.words(MIDI_LINE_SMPU_A);
    const auto got = recorder.events();
    ASSERT_EQ(got.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(got[i].bytes, sent[i]) << "message " << i;
        const double expected = static_cast<double>(offsets_us[i]) * 48000 / 1e6;
        const auto frames = static_cast<double>(static_cast<int32_t>(got[i].frame - got[0].frame));
        EXPECT_NEAR(frames, expected, 24) << "message " << i;
    }
    EXPECT_EQ(sink.carried(), 0u);
    EXPECT_GT(sink.latency_frames(), 2 * 256u);
}

TEST_F(JackSinkTest, AFullPortBufferCarriesTheRestIntoTheNextPeriodLosingNoByte) {
    JackSink sink;
    std::string error;
    ASSERT_EQ(sink.open("rec", {MIDI_LINE_SMPU_A}, CLOCK, nullptr, nullptr, error), 0) << error;
    // All due at one moment: more than one period's buffer holds, and one
    // exclusive longer than a whole buffer (it goes out a buffer at a time).
    const MachineTime at = monotonic_now(nullptr) + 50 * TIME_UNITS_PER_MS;
    std::vector<std::vector<uint8_t>> sent;
    for (int i = 0; i < 40; ++i) sent.push_back(sysex(2000, static_cast<uint8_t>(i)));
    sent.push_back(sysex(100'000, 3));
    for (int i = 0; i < 3000; ++i) sent.push_back({0x91, static_cast<uint8_t>(i % 128), 1});
    for (const auto& s : sent) sink.take(message(s, at));
    // Concatenated, what came is exactly what went.
    std::vector<uint8_t> all_sent, all_got;
    for (const auto& s : sent) all_sent.insert(all_sent.end(), s.begin(), s.end());
    for (int waited = 0; waited < 10'000 && all_got.size() < all_sent.size(); waited += 20) {
        recorder.wait_for(recorder.count() + 1, 20);
        all_got.clear();
        for (const auto& e : recorder.events()) all_got.insert(all_got.end(), e.bytes.begin(), e.bytes.end());
    }
    EXPECT_TRUE(all_got == all_sent) << all_got.size() << " of " << all_sent.size() << " bytes";
    EXPECT_GT(sink.carried(), 0u);
    EXPECT_NE(sink.words(MIDI_LINE_SMPU_A).find("port full"), std::string::npos);
    EXPECT_EQ(sink.dropped(), 0u);
}

TEST_F(JackSinkTest, LinesHaveAPortEachNamedAfterTheLine) {
    JackSink sink;
    std::string error;
    ASSERT_EQ(sink.open("", {MIDI_LINE_MPU98, MIDI_LINE_SERIAL}, CLOCK, nullptr, nullptr, error), 0) << error;
    EXPECT_EQ(port_words(sink, MIDI_LINE_MPU98), "JACK quelp:mpu98");
    EXPECT_EQ(port_words(sink, MIDI_LINE_SERIAL), "JACK quelp:serial");
    // A second sink of the process shares the client "quelp".
    JackSink other;
    ASSERT_EQ(other.open("rec:in", {MIDI_LINE_SB16}, CLOCK, nullptr, nullptr, error), 0) << error;
    EXPECT_EQ(port_words(other, MIDI_LINE_SB16), "JACK quelp:sb16 \xE2\x86\x92 rec:in");
    // quelp's own ports are outputs: the list holds the recorder's input.
    EXPECT_EQ(jack_midi_input_ports(), std::vector<std::string>{"rec:in"});
}

TEST_F(JackSinkTest, AServerThatGoesAwayIsToldAndNothingWaitsForIt) {
    Reports reports;
    JackSink sink;
    std::string error;
    ASSERT_EQ(sink.open("rec:in", {MIDI_LINE_SMPU_B}, CLOCK, Reports::take, &reports, error), 0) << error;
    server.stop(SIGKILL);
    for (int waited = 0; waited < 10'000 && !sink.server_gone(); waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(sink.server_gone());
    // Far more than the ring holds: take() drops them without waiting.
    const std::vector<uint8_t> note{0x92, 60, 100};
    for (int i = 0; i < 200'000; ++i) sink.take(message(note, 0, MIDI_LINE_SMPU_B));
    sink.settle(5'000'000);  // returns at once
    ASSERT_EQ(reports.said.size(), 1u);
    EXPECT_NE(reports.said[0].find("JACK server went away"), std::string::npos) << reports.said[0];
    EXPECT_NE(sink.words(MIDI_LINE_SMPU_B).find("(server stopped)"), std::string::npos);
    EXPECT_EQ(sink.finish(0), 0);
}

TEST(JackSinkNoServer, OpeningFailsWithOneLineAndStartsNoServer) {
    const char* was = std::getenv("JACK_DEFAULT_SERVER");
    const std::string saved = was ? was : "";
    const std::string name = "quelp-test-none-" + std::to_string(getpid());
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    const char* no_start = std::getenv("JACK_NO_START_SERVER");
    const std::string no_start_saved = no_start ? no_start : "";
    unsetenv("JACK_NO_START_SERVER");  // the sink itself must not start one
    JackSink sink;
    std::string error;
    EXPECT_EQ(sink.open("", {MIDI_LINE_SMPU_A}, CLOCK, nullptr, nullptr, error), SINK_E_OPEN);
    EXPECT_NE(error.find("no JACK server is running"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_TRUE(jack_midi_input_ports().empty());
    // Had a server been started, a client could now connect to it.
    jack_status_t status{};
    jack_client_t* c = jack_client_open("quelp-test-probe", JackNoStartServer, &status);
    EXPECT_EQ(c, nullptr);
    if (c) jack_client_close(c);
    // Through the router: the line goes nowhere and the program is told to stop.
    SinkRouter r;
    std::vector<std::string> said;
    r.report = [](void* ctx, const char* text) { static_cast<std::vector<std::string>*>(ctx)->push_back(text); };
    r.report_ctx = &said;
    sinks_configure(r, {{"QUELP_SINK", "none"}, {"QUELP_SINK_SMPU_A", "jack"}});
    EXPECT_TRUE(r.unusable);
    EXPECT_FALSE(sinks_router_line_connected(r, MIDI_LINE_SMPU_A));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("no JACK server"), std::string::npos) << said[0];
    sinks_finish(r, 0);
    if (no_start) setenv("JACK_NO_START_SERVER", no_start_saved.c_str(), 1);
    if (was) {
        setenv("JACK_DEFAULT_SERVER", saved.c_str(), 1);
    } else {
        unsetenv("JACK_DEFAULT_SERVER");
    }
}

// The frame clock against callbacks whose lateness is known: it keeps to the
// earliest, follows a sound card that runs slower than the machine, and
// starts again after a stop.
TEST(JackFrameClock, KeepsToTheEarliestCallbacksAndFollowsTheCardsClock) {
    constexpr uint32_t RATE = 48000, PERIOD = 256;
    const MachineTime frame = TIME_UNITS_PER_SECOND / RATE;
    struct Case {
        const char* what;
        double ppm;            // the card's clock against the machine's (negative: slower)
        MachineTime jump_at;   // a stop of 2 s after this many periods (0: none)
    };
    const Case cases[] = {{"same clock", 0, 0}, {"card 50 ppm slow", -50, 0}, {"card 50 ppm fast", 50, 0},
                          {"stopped for 2 s", 0, 2000}};
    for (const Case& c : cases) {
        JackFrameClock clock;
        clock.rate = RATE;
        const uint32_t first = 0xFFFF0000u;  // the server's counter wraps on the way
        MachineTime stop = 0;
        double worst = 0;
        for (uint64_t p = 0; p < 6000; ++p) {
            if (c.jump_at && p == static_cast<uint64_t>(c.jump_at)) stop = 2 * TIME_UNITS_PER_SECOND;
            const uint64_t f = p * PERIOD;
            // When the period truly starts on the machine's clock, and a
            // callback 5-2000 us after it, on time every tenth period.
            const auto starts = static_cast<MachineTime>(static_cast<double>(f) * frame / (1 + c.ppm * 1e-6)) + stop;
            const MachineTime late = p % 10 == 0 ? 5 * TIME_UNITS_PER_US : (p * 7919 % 2000 + 5) * TIME_UNITS_PER_US;
            const uint64_t counted = jack_frame_clock_observe(clock, first + static_cast<uint32_t>(f), starts + late);
            ASSERT_EQ(static_cast<uint32_t>(counted), first + static_cast<uint32_t>(f)) << c.what;
            if (p < 100 || (c.jump_at && p >= static_cast<uint64_t>(c.jump_at) && p < static_cast<uint64_t>(c.jump_at) + 100)) continue;
            const double error = static_cast<double>(jack_frame_clock_time(clock, counted) - starts) / frame;
            worst = std::max(worst, std::abs(error));
            EXPECT_EQ(jack_frame_clock_frame(clock, jack_frame_clock_time(clock, counted)), static_cast<int64_t>(counted));
        }
        // Unfollowed, 50 ppm would be 75 frames off by the end.
        EXPECT_LT(worst, 5.0) << c.what << ": off by up to " << worst << " frames";
    }
}

TEST(JackFindPort, ExactNameThenTheOnlyPortContainingThePattern) {
    const std::vector<std::string> ports = {"fluidsynth-midi:midi_00", "a2j:SC-8820 [20] (playback): Part A",
                                            "a2j:SC-8820 [20] (playback): Part B", "rec:in", "rec:in2"};
    struct Case {
        const char* pattern;
        const char* found;  // "" : an error naming
        const char* error_has;
    };
    const Case cases[] = {
        {"jack:fluid", "", "no JACK MIDI input port"},  // the prefix is not part of a name
        {"fluid", "fluidsynth-midi:midi_00", ""},
        {"FLUIDSYNTH", "fluidsynth-midi:midi_00", ""},
        {"rec:in", "rec:in", ""},  // exact, though rec:in2 contains it too
        {"part a", "a2j:SC-8820 [20] (playback): Part A", ""},
        {"SC-8820", "", "matches 2 JACK ports (a2j:SC-8820 [20] (playback): Part A, a2j:SC-8820 [20] (playback): Part B)"},
        {"timidity", "", "the ports are: fluidsynth-midi:midi_00, "},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(jack_find_port(ports, c.pattern, error), c.found) << c.pattern;
        EXPECT_NE(error.find(c.error_has), std::string::npos) << c.pattern << ": " << error;
    }
    std::string error;
    EXPECT_EQ(jack_find_port({}, "x", error), "");
    EXPECT_NE(error.find("the server has none"), std::string::npos) << error;
}

}  // namespace
