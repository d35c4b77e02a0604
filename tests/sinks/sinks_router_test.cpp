// Routing of the lines from QUELP_ variables, and the built-in synth: one
// instance for every line sent to it, rendered offline in step with
// machine time, each module reset on its own.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "sim_fixture.h"
#include "sinks/sink_alsa.h"
#include "sinks/sink_capture.h"
#include "sinks/sinks.h"
#include "temp_folder.h"

namespace {

void collect(void* ctx, const char* message) { static_cast<std::vector<std::string>*>(ctx)->push_back(message); }

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t count_containing(const std::vector<std::string>& messages, const char* text) {
    return std::count_if(messages.begin(), messages.end(),
                         [&](const std::string& m) { return m.find(text) != std::string::npos; });
}

class SinkRouterTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        router.report = collect;
        router.report_ctx = &messages;
    }
    void TearDown() override {
        sinks_finish(router, m.now());
        SimTest::TearDown();
    }
    void send(MidiLine line, MachineTime at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) m.bus.midi_tap.put(m.bus.midi_tap.ctx, line, b, at);
    }
    bool connected(MidiLine line) const { return sinks_router_line_connected(router, line); }

    SinkRouter router;
    std::vector<std::string> messages;
};

TEST_F(SinkRouterTest, PerLineVariablesOverrideTheDefault) {
    TempFile log("sinks_router.log");
    TempFile smf("sinks_router.mid");
    sinks_configure(router, {{"QUELP_SINK", "none"},
                             {"QUELP_SINK_SMPU_A", "log:" + log.path},
                             {"QUELP_SINK_SMPU_B", "log:" + log.path},
                             {"QUELP_SINK_SERIAL", "smf:" + smf.path},
                             {"QUELP_SINK_SB16", "bogus"},
                             {"QUELP_SINK_MPU", "alsa:no-such-port-for-quelp"}});
    bus_connect_midi(m.bus, sinks_tap(router), sinks_router_line_connected(router, MIDI_LINE_SERIAL));

    EXPECT_TRUE(connected(MIDI_LINE_SMPU_A));
    EXPECT_TRUE(connected(MIDI_LINE_SMPU_B));
    EXPECT_TRUE(connected(MIDI_LINE_SERIAL));
    EXPECT_FALSE(connected(MIDI_LINE_SB16));
    EXPECT_FALSE(connected(MIDI_LINE_MPU98));
    EXPECT_EQ(router.lines[MIDI_LINE_SMPU_A], router.lines[MIDI_LINE_SMPU_B]) << "one log for both lines";
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(count_containing(messages, "\"bogus\" is not a sink"), 1u);
    EXPECT_EQ(count_containing(messages, "SB16 goes to none"), 1u);
    EXPECT_EQ(count_containing(messages, "MPU98 goes to none"), 1u);

    send(MIDI_LINE_SMPU_A, time_from_us(10), {0x90, 0x3C, 0x64});
    send(MIDI_LINE_SMPU_B, time_from_us(20), {0xC0, 0x01});
    send(MIDI_LINE_SB16, time_from_us(30), {0xC0, 0x02});  // nowhere
    EXPECT_EQ(sinks_finish(router, time_from_us(40)), 0);
    EXPECT_EQ(read_text(log.path),
              "        10.000 us  SMPU_A  90 3C 64\n"
              "        20.000 us  SMPU_B  C0 01\n");
    EXPECT_FALSE(connected(MIDI_LINE_SMPU_A)) << "finished routing sends nothing";
}

// Each line is parsed once for all its sinks: a sink gets whole messages
// stamped with their first and last byte's times, the serial prefix as its
// own message; the observer sees every line, routed or not.
TEST_F(SinkRouterTest, HandsWholeMessagesToSinksAndObserver) {
    CaptureSink capture;
    std::vector<uint8_t> observed_streams;
    router.observer = MidiObserver{[](void* ctx, const MidiMessage& seen) {
                                       static_cast<std::vector<uint8_t>*>(ctx)->push_back(seen.stream);
                                   },
                                   &observed_streams};
    sinks_route(router, MIDI_LINE_SMPU_A, &capture);
    sinks_route(router, MIDI_LINE_SERIAL, &capture);
    bus_connect_midi(m.bus, sinks_tap(router), sinks_router_line_connected(router, MIDI_LINE_SERIAL));
    send(MIDI_LINE_SMPU_A, time_from_us(10), {0x90});
    send(MIDI_LINE_SMPU_A, time_from_us(11), {0x3C, 0x64});
    send(MIDI_LINE_SMPU_A, time_from_us(20), {0x3C, 0x00});
    send(MIDI_LINE_SB16, time_from_us(25), {0xC0, 0x05});  // to none: observed only
    send(MIDI_LINE_SERIAL, time_from_us(30), {0xF5});
    send(MIDI_LINE_SERIAL, time_from_us(31), {0x02, 0xF0, 0x7E, 0xF7});
    send(MIDI_LINE_SMPU_A, time_from_us(40), {0xB0, 0x07});  // cut short by the end
    sinks_end_lines(router);

    using C = CapturedMessage;
    const std::vector<C> want = {
        {MIDI_MSG_CHANNEL, MIDI_STREAM_SMPU_A, false, {0x90, 0x3C, 0x64}, time_from_us(10), time_from_us(11)},
        {MIDI_MSG_CHANNEL, MIDI_STREAM_SMPU_A, true, {0x90, 0x3C, 0x00}, time_from_us(20), time_from_us(20)},
        {MIDI_MSG_PORT_SELECT, MIDI_STREAM_SERIAL_2, false, {0xF5, 0x02}, time_from_us(30), time_from_us(31)},
        {MIDI_MSG_SYSEX, MIDI_STREAM_SERIAL_2, false, {0xF0, 0x7E, 0xF7}, time_from_us(31), time_from_us(31)},
        {MIDI_MSG_FRAGMENT, MIDI_STREAM_SMPU_A, false, {0xB0, 0x07}, time_from_us(40), time_from_us(40)},
    };
    EXPECT_EQ(capture.messages, want);
    EXPECT_EQ(observed_streams, (std::vector<uint8_t>{MIDI_STREAM_SMPU_A, MIDI_STREAM_SMPU_A, MIDI_STREAM_SB16,
                                                      MIDI_STREAM_SERIAL_2, MIDI_STREAM_SERIAL_2,
                                                      MIDI_STREAM_SMPU_A}));
}

TEST_F(SinkRouterTest, UnwritableFileGoesToNone) {
    sinks_configure(router, {{"QUELP_SINK", "none"}, {"QUELP_SINK_SMPU_A", "smf:/nonexistent-dir/x.mid"},
                             {"QUELP_SINK_SMPU_B", "smf:/nonexistent-dir/x.mid"}});
    EXPECT_FALSE(connected(MIDI_LINE_SMPU_A));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(count_containing(messages, "SMPU_A, SMPU_B go to none"), 1u);
}

// A recording's file is the player's own: a command the user runs from
// the player (or the length probe) does not inherit it, so a reader of a
// FIFO log sees its end when the player ends, not when the last child does.
TEST_F(SinkRouterTest, RecordingFilesAreNotInheritedByChildren) {
    TempFolder dir;
    const std::string log = dir.path + "/lines.log", smf = dir.path + "/a.mid";
    sinks_configure(router, {{"QUELP_SINK", "none"}, {"QUELP_SINK_SMPU_A", "log:" + log},
                             {"QUELP_SINK_SMPU_B", "smf:" + smf}});
    int found = 0;
    for (int fd = 3; fd < 1024; ++fd) {
        char link[64], target[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = readlink(link, target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = 0;
        if (target != log && target != smf) continue;
        ++found;
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << target;
    }
    EXPECT_EQ(found, 2);
}

// With no variables every line sounds through one synth. Without a sound
// device or SoundFont it is silent, the user is told once, and the lines
// stay connected (the serial port's CS stays active).
TEST_F(SinkRouterTest, DefaultIsOneSynthForEveryLine) {
    sinks_configure(router, {{"QUELP_SOUNDFONT", "/nonexistent/none.sf2"}});
    for (int i = 0; i < MIDI_LINE_COUNT; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(connected(static_cast<MidiLine>(i)));
        EXPECT_EQ(router.lines[i], router.lines[0]);
    }
    auto* synth = dynamic_cast<SynthSink*>(router.lines[0]);
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(count_containing(messages, "quelp: no SoundFont could be loaded from /nonexistent/none.sf2"), 1u);
    EXPECT_EQ(count_containing(messages, "quelp: no sound device; the built-in synth is silent"),
              synth->has_audio() ? 0u : 1u);
    bus_connect_midi(m.bus, sinks_tap(router), sinks_router_line_connected(router, MIDI_LINE_SERIAL));
    send(MIDI_LINE_SERIAL, 0, {0xF5, 0x02, 0x90, 0x3C, 0x64});  // a silent synth takes bytes too
}

// A file that is there but is no SoundFont is told as none: the synth is
// silent, and the user knows why.
TEST_F(SinkRouterTest, AFileThatIsNoSoundFontIsToldAsNone) {
    const std::string readme = std::string(QUELP_SOURCE_DIR) + "/README.md";
    sinks_configure(router, {{"QUELP_SOUNDFONT", readme}});
    EXPECT_EQ(count_containing(messages, ("quelp: no SoundFont could be loaded from " + readme).c_str()), 1u);
}

TEST_F(SinkRouterTest, OutputFileByExtension) {
    TempFile mid("sinks_out.MID");
    TempFile log("sinks_out.log");
    ASSERT_EQ(sinks_add_output_file(router, mid.c_str(), {}), 0);
    ASSERT_EQ(sinks_add_output_file(router, log.c_str(), {}), 0);
    EXPECT_EQ(sinks_add_output_file(router, "sinks_out.txt", {}), SINK_E_EXTENSION);
    EXPECT_EQ(sinks_add_output_file(router, "/nonexistent-dir/x.mid", {}), SINK_E_OPEN);
    bus_connect_midi(m.bus, sinks_tap(router), sinks_router_line_connected(router, MIDI_LINE_SERIAL));
    for (int i = 0; i < MIDI_LINE_COUNT; ++i) send(static_cast<MidiLine>(i), time_from_us(i), {0xF8});
    ASSERT_EQ(sinks_finish(router, time_from_us(100)), 0);
    std::string text = read_text(log.path);
    for (const char* name : {"MPU98", "SMPU_A", "SMPU_B", "SB16", "SERIAL"}) {
        EXPECT_NE(text.find(std::string(name)), std::string::npos) << name;
    }
    EXPECT_EQ(read_text(mid.path).substr(0, 4), "MThd");
}

TEST(AlsaPort, ByNameOrClientAndPort) {
    struct Case {
        const char* name;
        const char* wanted;
        bool match;
    };
    const Case cases[] = {
        {"Midi Through:Midi Through Port-0 14:0", "through", true},   // letter case ignored
        {"Midi Through:Midi Through Port-0 14:0", "14:0", true},
        {"UM-ONE:UM-ONE MIDI 1 20:0", "20:1", false},
        {"SC-8850:SC-8850 Part A 114:0", "14:0", false},              // a whole client number
        {"SC-8850:SC-8850 Part A 114:0", "Part A", true},
        {"SC-8850:SC-8850 Part A 114:0", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(alsa_port_matches(c.name, c.wanted), c.match) << c.name << " / " << c.wanted;
    }
}

struct Wav {
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bits = 0;
    std::vector<int16_t> samples;  // interleaved
};

uint32_t le(const std::string& s, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
    return v;
}

Wav read_wav(const std::string& path) {
    std::string s = read_text(path);
    Wav w;
    if (s.size() < 44 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 4, "WAVE") != 0) return w;
    EXPECT_EQ(le(s, 4, 4), s.size() - 8);
    EXPECT_EQ(le(s, 20, 2), 1u);  // PCM
    w.channels = static_cast<uint16_t>(le(s, 22, 2));
    w.rate = le(s, 24, 4);
    w.bits = static_cast<uint16_t>(le(s, 34, 2));
    uint32_t data = le(s, 40, 4);
    EXPECT_EQ(data, s.size() - 44);
    for (size_t i = 44; i + 1 < s.size(); i += 2) w.samples.push_back(static_cast<int16_t>(le(s, i, 2)));
    return w;
}

// Largest sample magnitude between two times in seconds.
int peak(const Wav& w, double from, double to) {
    size_t a = static_cast<size_t>(from * w.rate) * 2, b = static_cast<size_t>(to * w.rate) * 2;
    int most = 0;
    for (size_t i = a; i < b && i < w.samples.size(); ++i) most = std::max(most, std::abs(int{w.samples[i]}));
    return most;
}

bool have_default_soundfont() {
    std::string first = synth_default_soundfonts();
    first = first.substr(0, first.find(':'));
    struct stat st {};
    return stat(first.c_str(), &st) == 0;
}

MachineTime seconds(double s) { return static_cast<MachineTime>(s * 1000) * TIME_UNITS_PER_MS; }

// A GS reset on module 2 leaves module 1's note sounding; GM System On on
// module 1 stops it; module 2 still plays after its reset.
TEST_F(SinkRouterTest, OfflineSynthRendersInStepAndResetsOneModule) {
    if (!have_default_soundfont()) GTEST_SKIP() << "no GM SoundFont installed";
    TempFile path("sinks_synth.wav");
    ASSERT_EQ(sinks_add_output_file(router, path.c_str(), {}), 0);
    bus_connect_midi(m.bus, sinks_tap(router), sinks_router_line_connected(router, MIDI_LINE_SERIAL));
    send(MIDI_LINE_SMPU_A, seconds(0.2), {0x90, 0x3C, 0x64});
    send(MIDI_LINE_SMPU_B, seconds(0.5), {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
    send(MIDI_LINE_SMPU_A, seconds(1.0), {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    send(MIDI_LINE_SB16, seconds(1.5), {0x90, 0x48, 0x64});  // module 2, its channel 1
    send(MIDI_LINE_SB16, seconds(1.8), {0x80, 0x48, 0x00});
    ASSERT_EQ(sinks_finish(router, seconds(1.8)), 0);

    Wav w = read_wav(path.path);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.rate, 44100u);
    EXPECT_EQ(w.bits, 16);
    EXPECT_EQ(w.samples.size(), size_t{(18 + 20) * 4410} * 2) << "to the end plus a 2 s tail";
    EXPECT_EQ(peak(w, 0.0, 0.2), 0) << "silent before the note-on";
    int sounding = peak(w, 0.6, 0.95);
    EXPECT_GT(sounding, 400) << "the note sounds across module 2's reset";
    EXPECT_LT(peak(w, 1.3, 1.5), sounding / 20) << "module 1's reset stopped it";
    EXPECT_GT(peak(w, 1.55, 1.8), 400) << "module 2 plays after its reset";
}

}  // namespace
