// The .mid a render writes holds every byte the player sent in a form that
// standard readers (mido, FluidSynth's player) take without error, and from
// which the recording's own reader gives back each byte at its microsecond,
// as the byte log of the same render has them.
#include <fluidsynth.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "render_fixture.h"
#include "sinks/sink_smf.h"
#include "song_writer.h"

namespace {

// A song that makes the player send what an SMF cannot hold as events of
// its own: system common F1 (the track gives it two data bytes),
// F4 and the real-time F9 and FD (through F7 escapes), and a stray data
// byte, between ordinary notes.
Bytes odd_bytes_song() {
    return SmfBuilder()
        .format(0)
        .division(480)
        .track({delta(0), note_on(0, 60, 100), delta(10), raw({0xF1, 0x12, 0x34}), delta(10),
                raw({0xF7, 0x02, 0xF4, 0xF9}), delta(10), raw({0xF7, 0x01, 0xFD}), delta(10), raw({0xF7, 0x01, 0x45}),
                delta(10), note_off(0, 60), delta(480), note_on(0, 62, 90), delta(240), note_off(0, 62), delta(0),
                end_of_track()})
        .bytes();
}

struct Sent {
    int64_t us;
    Bytes bytes;
};

// The messages of a byte log, their bytes as the line carried them (a
// status in parentheses was not sent).
std::vector<Sent> read_log(const std::string& path) {
    std::vector<Sent> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line.substr(0, line.find(';')));
        double us;
        std::string unit, name, token;
        s >> us >> unit >> name;
        Sent m{static_cast<int64_t>(us), {}};
        while (s >> token) {
            if (token.front() != '(') m.bytes.push_back(static_cast<uint8_t>(std::stoi(token, nullptr, 16)));
        }
        out.push_back(m);
    }
    return out;
}

Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

int fluid_errors = 0;
void count_error(int, const char*, void*) { ++fluid_errors; }

// FluidSynth's own player loads the file and plays it to its end; the
// errors it logged on the way.
int fluidsynth_errors(const std::string& path) {
    fluid_errors = 0;
    // The log functions in force are put back after (the synth's own route).
    const fluid_log_function_t old_error = fluid_set_log_function(FLUID_ERR, count_error, nullptr);
    const fluid_log_function_t old_panic = fluid_set_log_function(FLUID_PANIC, count_error, nullptr);
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setstr(settings, "player.timing-source", "sample");
    fluid_synth_t* synth = new_fluid_synth(settings);
    fluid_player_t* player = new_fluid_player(synth);
    if (fluid_player_add(player, path.c_str()) != FLUID_OK) ++fluid_errors;
    fluid_player_play(player);
    float left[1024], right[1024];
    for (int i = 0; i < 44100 * 10 / 1024 && fluid_player_get_status(player) == FLUID_PLAYER_PLAYING; ++i) {
        fluid_synth_write_float(synth, 1024, left, 0, 1, right, 0, 1);
    }
    const bool finished = fluid_player_get_status(player) == FLUID_PLAYER_DONE;
    delete_fluid_player(player);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    fluid_set_log_function(FLUID_ERR, old_error, nullptr);
    fluid_set_log_function(FLUID_PANIC, old_panic, nullptr);
    return fluid_errors + (finished ? 0 : 1);
}

class RenderMidTest : public RenderTest {};

TEST_F(RenderMidTest, EveryByteSentComesBackAndStandardReadersAcceptTheFile) {
    ASSERT_TRUE(write_host_file(dir + "/ODD.MID", odd_bytes_song()));
    ASSERT_EQ(run_render("QUELP_SMPU=off", "-MPU ODD.MID --quiet --out odd.mid").status, 0);
    ASSERT_EQ(run_render("QUELP_SMPU=off", "-MPU ODD.MID --quiet --out odd.log").status, 0);

    std::vector<Sent> sent = read_log(dir + "/odd.log");
    std::vector<SmfRecorded> back;
    ASSERT_TRUE(smf_recording_read(read_bytes(dir + "/odd.mid"), &back));
    ASSERT_EQ(back.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i].us, sent[i].us);
        EXPECT_EQ(back[i].bytes, sent[i].bytes);
    }
    // The odd bytes are among them (F1 takes one data byte: the 34 after it
    // forms no message).
    for (const Bytes& odd : {Bytes{0xF1, 0x12}, Bytes{0x34}, Bytes{0xF4}, Bytes{0xF9}, Bytes{0xFD}, Bytes{0x45}}) {
        EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [&](const Sent& s) { return s.bytes == odd; }))
            << testing::PrintToString(odd);
    }

    EXPECT_EQ(fluidsynth_errors(dir + "/odd.mid"), 0);
    if (std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") != 0) GTEST_SKIP() << "python3-mido is not installed";
    const std::string read = "/usr/bin/python3 -c \"import mido, sys; f = mido.MidiFile(sys.argv[1]); "
                             "sys.exit(0 if len(f.tracks) == 3 and f.length > 1 else 1)\" '" + dir + "/odd.mid'";
    EXPECT_EQ(std::system(read.c_str()), 0);
}

}  // namespace
