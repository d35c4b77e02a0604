// Many songs in one run: each to its own file in the output folder (a name
// two songs share gets a suffix), bytes the same as a render of the song on
// its own and whatever -j is; a song that fails is told with its reason and
// the others go on, and the exit code says so. Songs whose names start with
// '-', and --info over several songs, one JSON object a line.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "render_fixture.h"
#include "song_writer.h"

namespace {

Bytes short_song(uint8_t note, uint32_t quarters) {
    std::vector<SmfItem> items = {delta(0), tempo(500'000), program(0, 19)};
    for (uint32_t q = 0; q < quarters; ++q) {
        items.push_back(delta(q == 0 ? 0 : 240));
        items.push_back(note_on(0, static_cast<uint8_t>(note + q % 5), 100));
        items.push_back(delta(240));
        items.push_back(note_off(0, static_cast<uint8_t>(note + q % 5)));
    }
    items.push_back(delta(0));
    items.push_back(end_of_track());
    return SmfBuilder().format(0).division(480).track(track_bytes(items)).bytes();
}

std::string file_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return f ? s.str() : "(missing)";
}

class RenderBatchTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        ASSERT_TRUE(write_host_file(dir + "/A.MID", short_song(60, 8)));
        ASSERT_TRUE(write_host_file(dir + "/a.mid", short_song(64, 6)));
        ASSERT_TRUE(write_host_file(dir + "/-dash.mid", short_song(67, 4)));
        ASSERT_TRUE(write_host_file(dir + "/BAD.MID", Bytes{'M', 'T', 'h', 'x', 0, 0}));
    }
};

TEST_F(RenderBatchTest, EachSongToItsOwnFileAndFailuresToldWithTheRunGoingOn) {
    ASSERT_TRUE(std::filesystem::create_directory(dir + "/SONGS"));
    RenderRun r = run_render("", "-N A.MID MISSING.MID a.mid BAD.MID SONGS --out-dir out --format mid -- -dash.mid");
    EXPECT_EQ(r.status, 11) << r.out;
    EXPECT_NE(r.out.find("MISSING.MID: failed (exit 2)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("BAD.MID: failed (exit 3)"), std::string::npos) << r.out;
    // A folder is told as one (the song named once), not as a missing file alone.
    EXPECT_NE(r.out.find("quelp-render: SONGS: a folder, not a song file\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3 of 6 songs failed"), std::string::npos) << r.out;
    EXPECT_EQ(file_text(dir + "/out/MISSING.mid"), "(missing)");
    EXPECT_EQ(file_text(dir + "/out/BAD.mid"), "(missing)");
    // Each file holds what a render of its song alone writes, with the same
    // player option; a.mid clashes with A.MID (letter case aside).
    struct Case {
        const char* song;
        const char* out;
    };
    for (const Case& c : {Case{"A.MID", "A.mid"}, Case{"a.mid", "a-2.mid"}, Case{"./-dash.mid", "-dash.mid"}}) {
        SCOPED_TRACE(c.song);
        ASSERT_EQ(run_render("", std::string("-N ") + c.song + " --out alone.mid").status, 0);
        const std::string alone = file_text(dir + "/alone.mid");
        EXPECT_GT(alone.size(), 40u);
        EXPECT_EQ(file_text(dir + "/out/" + c.out), alone);
    }
}

TEST_F(RenderBatchTest, AudioIsTheSameWhateverJobsAndAlone) {
    const std::string songs = "A.MID a.mid A.MID --format wav --quiet";
    ASSERT_EQ(run_render("", songs + " --out-dir one -j 1").status, 0);
    RenderRun r = run_render("", songs + " --out-dir three -j 3");
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(run_render("", "A.MID --quiet --out alone.wav").status, 0);
    const std::string alone = file_text(dir + "/alone.wav");
    EXPECT_GT(alone.size(), 44100u * 4);
    EXPECT_EQ(file_text(dir + "/one/A.wav"), alone);
    EXPECT_EQ(file_text(dir + "/three/A.wav"), alone);
    EXPECT_EQ(file_text(dir + "/three/A-3.wav"), alone);
    EXPECT_EQ(file_text(dir + "/three/a-2.wav"), file_text(dir + "/one/a-2.wav"));
}

TEST_F(RenderBatchTest, PlainLinesWhenNotATerminalAndNoneWhenQuiet) {
    RenderRun r = run_render("", "A.MID a.mid --out-dir out --format log");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("/2 A.MID -> out/A.log ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("/2 a.mid -> out/a-2.log ("), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\r'), std::string::npos) << r.out;
    EXPECT_EQ(run_render("", "A.MID a.mid --out-dir out --format log --quiet").out, "");
}

TEST_F(RenderBatchTest, ArgumentsThatMakeNoBatch) {
    struct Case {
        const char* args;
        const char* said;
    };
    for (const Case& c : {Case{"A.MID a.mid --out x.mid", "--out names the file of one song"},
                          Case{"A.MID a.mid", "several songs need --out-dir DIR"},
                          Case{"A.MID --out x.mid --out-dir out", "do not go together"},
                          Case{"A.MID --out-dir out -j 0", "-j needs a whole number"},
                          Case{"A.MID --out-dir A.MID", "cannot make the output folder"}}) {
        SCOPED_TRACE(c.args);
        RenderRun r = run_render("", c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    }
}

// A signal to the batch ends every song it is rendering, each leaving no
// file, and then the batch as that signal would.
TEST_F(RenderBatchTest, SignalEndsEverySongLeavingNoFile) {
    for (const char* sig : {"INT", "TERM"}) {
        SCOPED_TRACE(sig);
        RenderRun r = run_render("", std::string("-R A.MID a.mid --seconds 3000 --quiet --out-dir out -j 2 & pid=$!; "
                                                 "sleep 0.7; kill -") + sig + " $pid; wait $pid; exit $?");
        EXPECT_EQ(r.status, std::string(sig) == "INT" ? 130 : 143) << r.out;
        RenderRun left = run_render("", "--version >/dev/null; ls -A out");
        EXPECT_EQ(left.out, "") << "left in out/";
    }
}

// A name that starts with '-' is a song as ./-NAME and after "--", for a
// render and for --info; before "--" it is a player option.
TEST_F(RenderBatchTest, DashNamedSongs) {
    struct Case {
        const char* args;
        int status;
    };
    for (const Case& c : {Case{"./-dash.mid --out x.mid", 0}, Case{"--out y.mid -- -dash.mid", 0},
                          Case{"--info -- -dash.mid", 0}, Case{"--info ./-dash.mid", 0},
                          Case{"--programs -- -dash.mid", 0}, Case{"-dash.mid --out z.mid", 1}}) {
        SCOPED_TRACE(c.args);
        RenderRun r = run_render("", c.args);
        EXPECT_EQ(r.status, c.status) << r.out;
    }
    EXPECT_EQ(file_text(dir + "/x.mid"), file_text(dir + "/y.mid"));
}

TEST_F(RenderBatchTest, InfoJsonOverSeveralSongsIsOneObjectALine) {
    RenderRun r = run_render("", "--info --json A.MID MISSING.MID -- -dash.mid 2>/dev/null");
    EXPECT_EQ(r.status, 11) << r.out;
    std::istringstream lines(r.out);
    std::string line;
    std::vector<std::string> got;
    while (std::getline(lines, line)) got.push_back(line);
    ASSERT_EQ(got.size(), 3u) << r.out;
    for (const std::string& l : got) {
        EXPECT_EQ(l.front(), '{') << l;
        EXPECT_EQ(l.back(), '}') << l;
    }
    EXPECT_NE(got[0].find("\"file\": \"A.MID\""), std::string::npos) << got[0];
    EXPECT_NE(got[2].find("-dash.mid"), std::string::npos) << got[2];
}

}  // namespace
