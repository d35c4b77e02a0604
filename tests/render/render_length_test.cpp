// quelp-render --info's length of a song as the player plays it, and the
// render of a song that loops forever: its passes, then a fade, then the end.
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "audio_read.h"
#include "render_fixture.h"
#include "song_writer.h"

namespace {

// A Recomposer song at 120 bpm, timebase 48 (a quarter note is 0.5 s):
// track 1 plays one 1 s note and then an endless loop of four quarter
// notes; track 2 loops two half notes from the start. The song repeats every
// 2 s from 1 s on.
Bytes endless_loop_song() {
    RcpBuilder b;
    b.timebase(48).tempo(120);
    b.track({rcp_note(60, 96, 90, 100), rcp_event(0xF9), rcp_note(64, 48, 40, 100), rcp_note(67, 48, 40, 100),
             rcp_note(72, 48, 40, 100), rcp_note(67, 48, 40, 100), rcp_event(0xF8, 0), rcp_end()});
    b.track({rcp_event(0xF9), rcp_note(48, 96, 90, 100), rcp_note(43, 96, 90, 100), rcp_event(0xF8, 0), rcp_end()});
    return b.bytes();
}

// Track 1 loops a 2 s bar for ever; track 2 plays 5 s and ends: the song
// repeats from the end of track 2 on.
Bytes late_loop_song() {
    RcpBuilder b;
    b.timebase(48).tempo(120);
    b.track({rcp_event(0xF9), rcp_note(36, 96, 40, 100), rcp_note(38, 96, 40, 100), rcp_event(0xF8, 0), rcp_end()});
    b.track({rcp_note(60, 240, 200, 100), rcp_note(64, 240, 200, 100), rcp_end()});
    return b.bytes();
}

// Track 1's endless loop of 0.25 s ends after its 256 passes (64 s), before
// track 2's 40 passes of 2.5 s (100 s): the song ends by itself.
Bytes short_endless_loop_song() {
    RcpBuilder b;
    b.timebase(48).tempo(120);
    b.track({rcp_event(0xF9), rcp_note(36, 24, 10, 100), rcp_event(0xF8, 0), rcp_end()});
    b.track({rcp_event(0xF9), rcp_note(60, 240, 200, 100), rcp_event(0xF8, 40), rcp_end()});
    return b.bytes();
}

// Two endless loops of 1,000 s and 984.4 s (4,000 bars at 30 bpm, 250
// ticks short on track 2; 64 : 63): the song repeats only every 63,000 s.
Bytes hours_loop_song() {
    RcpBuilder b;
    b.timebase(48).tempo(30);
    b.track({rcp_event(0xF9), rcp_event(0xF9), rcp_note(36, 250, 200, 100), rcp_event(0xF8, 96), rcp_event(0xF8, 0),
             rcp_end()});
    b.track({rcp_event(0xF9), rcp_event(0xF9), rcp_note(38, 250, 200, 100), rcp_event(0xF8, 94),
             rcp_note(40, 125, 100, 100), rcp_event(0xF8, 0), rcp_end()});
    return b.bytes();
}

// An SMF song of one note, 3 s at the default 120 bpm (division 480).
Bytes three_second_song() {
    return SmfBuilder()
        .format(0)
        .division(480)
        .track({delta(0), note_on(0, 60, 100), delta(2'880), note_off(0, 60), delta(0), end_of_track()})
        .bytes();
}

// A number member of a one-line JSON object ("null" gives NAN).
double json_number(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\": ");
    if (at == std::string::npos) return -1;
    const std::string value = json.substr(at + key.size() + 4);
    if (value.rfind("null", 0) == 0) return NAN;
    return std::stod(value);
}

bool json_true(const std::string& json, const std::string& key) {
    return json.find("\"" + key + "\": true") != std::string::npos;
}

using Audio = AudioRead;

std::string last_line(const std::string& path) {
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line)) last = line;
    return last;
}

// RMS level of the stereo frames [from, to) seconds.
double rms(const Audio& a, double from, double to) {
    const auto first = static_cast<size_t>(from * a.rate) * 2;
    const auto last = std::min(a.samples.size(), static_cast<size_t>(to * a.rate) * 2);
    double sum = 0;
    for (size_t i = first; i < last; ++i) {
        const double v = a.samples[i] / 2147483648.0;
        sum += v * v;
    }
    return last > first ? std::sqrt(sum / static_cast<double>(last - first)) : 0;
}

class RenderLengthTest : public RenderTest {
protected:
    std::string info(const std::string& args) { return run_render("", "--info --json " + args).out; }
};

TEST_F(RenderLengthTest, InfoGivesTheLengthAndTheLoop) {
    ASSERT_TRUE(write_host_file(dir + "/LOOP.RCP", endless_loop_song()));
    ASSERT_TRUE(write_host_file(dir + "/ONE.MID", three_second_song()));
    ASSERT_TRUE(write_host_file(dir + "/LATE.RCP", late_loop_song()));
    ASSERT_TRUE(write_host_file(dir + "/SHORT.RCP", short_endless_loop_song()));
    struct Case {
        const char* args;
        double length, intro, pass;  // NAN: null
        bool loops;
    } cases[] = {
        // One tick after the last event, and the foreground's next look.
        {"ONE.MID", 3.0, NAN, NAN, false},
        // Track 2's first pass starts with the song; track 1's loop at 1 s.
        // The player plays an endless loop 256 times: 1 s + 256 x 2 s.
        {"LOOP.RCP", 513.0, 1.0, 2.0, true},
        {"LATE.RCP", 512.0, 5.0, 2.0, true},
        {"SHORT.RCP", 100.0, NAN, NAN, false},
        // -R starts the song again after its end, the resets and the sound-off.
        {"-R ONE.MID", NAN, 0.0, 3.4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string json = info(c.args);
        auto expect = [&](const char* key, double want, double tolerance) {
            const double got = json_number(json, key);
            if (std::isnan(want)) {
                EXPECT_TRUE(std::isnan(got)) << key << " in " << json;
            } else {
                EXPECT_NEAR(got, want, tolerance) << key << " in " << json;
            }
        };
        expect("length_s", c.length, 0.03);
        expect("intro_s", c.intro, 0.03);
        expect("pass_s", c.pass, 0.2);
        EXPECT_EQ(json_true(json, "loops_forever"), c.loops) << json;
    }
    EXPECT_NE(run_render("", "--info LOOP.RCP").out.find("Loops forever: before the loop 0:01."), std::string::npos);
}

TEST_F(RenderLengthTest, LoopingSongRendersItsPassesAndFades) {
    ASSERT_TRUE(write_host_file(dir + "/LOOP.RCP", endless_loop_song()));
    const std::string json = info("LOOP.RCP");
    const double intro = json_number(json, "intro_s"), pass = json_number(json, "pass_s");

    ASSERT_EQ(run_render("", "LOOP.RCP --loops 2 --fade 5 --quiet --out loop.wav").status, 0);
    Audio a = read_audio(dir + "/loop.wav");
    ASSERT_GT(a.frames, 0);
    // The audio starts at power-on: the resets before the song, then the
    // intro, two passes and the fade; the file ends where the fade does.
    const double song_start = static_cast<double>(a.frames) / a.rate - (intro + 2 * pass + 5);
    EXPECT_GT(song_start, 0.3);
    EXPECT_LT(song_start, 1.0);
    const double end = static_cast<double>(a.frames) / a.rate;
    EXPECT_LT(rms(a, end - 1, end), rms(a, song_start, song_start + 1) / 4);

    // Without the options, the defaults: two passes and 5 s.
    ASSERT_EQ(run_render("", "LOOP.RCP --quiet --out default.wav").status, 0);
    EXPECT_EQ(read_audio(dir + "/default.wav").frames, a.frames);
}

TEST_F(RenderLengthTest, SongThatEndsIsNeitherLoopedNorFaded) {
    ASSERT_TRUE(write_host_file(dir + "/ONE.MID", three_second_song()));
    ASSERT_EQ(run_render("", "ONE.MID --loops 3 --fade 2 --quiet --out asked.wav").status, 0);
    ASSERT_EQ(run_render("", "ONE.MID --quiet --out plain.wav").status, 0);
    Audio asked = read_audio(dir + "/asked.wav");
    // The resets, 3 s of song, the sound-off and the 2 s tail, as without the options.
    const double start = static_cast<double>(asked.frames) / asked.rate - 3 - 2;
    EXPECT_GT(start, 0.3);
    EXPECT_LT(start, 1.0);
    EXPECT_EQ(asked.samples, read_audio(dir + "/plain.wav").samples);
}

// A loop of hours renders what a song that never ends renders: the first
// 3,600 s, with its code and a line that says it was cut, as --info tells;
// --seconds asks for more.
TEST_F(RenderLengthTest, LoopOfHoursIsCutAtTheCap) {
    ASSERT_TRUE(write_host_file(dir + "/HOURS.RCP", hours_loop_song()));
    const std::string json = info("HOURS.RCP");
    EXPECT_NEAR(json_number(json, "pass_s"), 63'000, 1) << json;
    EXPECT_TRUE(json_true(json, "render_cut")) << json;
    EXPECT_NE(run_render("", "--info HOURS.RCP").out.find("Render: cut at 60:00.000"), std::string::npos);

    RenderRun cut = run_render("", "HOURS.RCP --out cut.log");
    EXPECT_EQ(cut.status, 10) << cut.out;
    EXPECT_NE(cut.out.find("it is cut at 3600 s (--seconds asks for more)"), std::string::npos) << cut.out;
    EXPECT_NEAR(std::stod(last_line(dir + "/cut.log")), 3'600e6, 1e6);

    RenderRun asked = run_render("", "HOURS.RCP --seconds 3700 --quiet --out asked.log");
    EXPECT_EQ(asked.status, 0) << asked.out;
    EXPECT_NEAR(std::stod(last_line(dir + "/asked.log")), 3'700e6, 1e6);

    ASSERT_TRUE(write_host_file(dir + "/LOOP.RCP", endless_loop_song()));
    EXPECT_FALSE(json_true(info("LOOP.RCP"), "render_cut"));
}

}  // namespace
