// quelp-render's command line and its output file: help and version, exit
// codes, one --out, standard output, and no file left by a render that fails.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "render_fixture.h"
#include "song_writer.h"

namespace {

Bytes short_song() {
    return SmfBuilder()
        .format(0)
        .division(480)
        .track({delta(0), note_on(0, 60, 100), delta(480), note_off(0, 60), delta(0), end_of_track()})
        .bytes();
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

class RenderOutputTest : public RenderTest {
protected:
    std::vector<std::string> files() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(RenderOutputTest, HelpAndVersion) {
    for (const char* args : {"--help", "SONG.MID --out x.wav --help", "--version"}) {
        SCOPED_TRACE(args);
        RenderRun r = run_render("", args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.find('\r'), std::string::npos);
        EXPECT_EQ(r.out.back(), '\n');
    }
    const std::string help = run_render("", "--help").out;
    for (const char* want : {"--out FILE", "--loops N", "--fade S", "--gain DB", "--rate HZ", "--info", "QUELP_GAIN",
                             "QUELP_SOUNDFONT", "Exit status"}) {
        EXPECT_NE(help.find(want), std::string::npos) << want;
    }
    EXPECT_EQ(run_render("", "--version").out.rfind("quelp-render ", 0), 0u);
}

// Every failure ends with its code and leaves no output file (nor the
// temporary file it was written to).
TEST_F(RenderOutputTest, FailuresLeaveNoFile) {
    ASSERT_TRUE(write_host_file(dir + "/SONG.MID", short_song()));
    ASSERT_TRUE(write_host_file(dir + "/TEXT.MID", Bytes(300, 'x')));
    struct Case {
        const char* args;
        int code;
    } cases[] = {
        {"--bogus SONG.MID --out a.mid", 1},
        {"SONG.MID", 1},                              // no output
        {"SONG.MID --out a.mid --out b.mid", 1},      // a second --out
        {"SONG.MID --out a.xyz", 1},                  // no known kind
        {"SONG.MID --out a.mid --gain 3", 1},         // gain is for audio
        {"SONG.MID --out a.flac --sample float", 1},  // FLAC holds whole samples
        {"SONG.MID --out a.mid --seconds 0", 1},
        {"-BAD SONG.MID --out a.mid", 1},             // the player's usage
        {"NOSUCH.MID --out a.wav", 2},
        {"TEXT.MID --out a.mid", 5},
        {"TEXT.MID --out a.wav", 5},
        {"SONG.MID --out /dev/full --format mid", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        RenderRun r = run_render("", c.args);
        EXPECT_EQ(r.status, c.code) << r.out;
        EXPECT_EQ(r.out.find("peak"), std::string::npos) << r.out;  // no level of a song not played
        EXPECT_EQ(files(), (std::vector<std::string>{"SONG.MID", "TEXT.MID"}));
    }
    // A folder as the output is refused before the song is rendered.
    std::filesystem::create_directory(dir + "/out.wav");
    RenderRun folder = run_render("", "SONG.MID --out out.wav");
    EXPECT_EQ(folder.status, 1);
    EXPECT_NE(folder.out.find("out.wav: is a folder"), std::string::npos) << folder.out;
    std::filesystem::remove(dir + "/out.wav");
    // A SoundFont that cannot be loaded fails the render too.
    EXPECT_EQ(run_render("QUELP_SOUNDFONT=/nonexistent.sf2", "SONG.MID --out a.wav").status, 1);
    EXPECT_EQ(files(), (std::vector<std::string>{"SONG.MID", "TEXT.MID"}));
    // So does memory that runs out, wherever it does (a library may end
    // the process itself), and the render says so.
    // (A sanitizer's shadow memory does not fit such a limit at all.)
    for (const char* out : {"a.wav", "a.flac"}) {
        if (kSanitized) break;
        SCOPED_TRACE(out);
        RenderRun r = run_render("ulimit -v 150000;", std::string("SONG.MID --quiet --out ") + out);
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_TRUE(r.out.find("out of memory") != std::string::npos ||
                    r.out.find("the synth could not be created") != std::string::npos)
            << r.out;
        EXPECT_EQ(files(), (std::vector<std::string>{"SONG.MID", "TEXT.MID"}));
    }
}

// A write that fails (here past the file size limit) is told once under the
// render's own name, with the file the user named, and leaves nothing; so is
// a SoundFont that does not load.
TEST_F(RenderOutputTest, SinkMessagesNameTheRenderAndItsFile) {
    ASSERT_TRUE(write_host_file(dir + "/SONG.MID", short_song()));
    for (const char* out : {"big.mid", "big.log", "big.wav"}) {
        SCOPED_TRACE(out);
        RenderRun r = run_render("trap '' XFSZ; ulimit -f 1;", std::string("SONG.MID --quiet --seconds 30 --out ") + out);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(std::string("quelp-render: ") + out + ": writing the output file failed"),
                  std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("quelp: "), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(".quelp-render-"), std::string::npos) << r.out;
        EXPECT_EQ(files(), (std::vector<std::string>{"SONG.MID"}));
    }
    RenderRun r = run_render("QUELP_SOUNDFONT=/nonexistent.sf2", "SONG.MID --out a.wav");
    EXPECT_NE(r.out.find("quelp-render: no SoundFont could be loaded from /nonexistent.sf2"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("quelp: "), std::string::npos) << r.out;    // --soundfont, again for more, takes the place of QUELP_SOUNDFONT.
    r = run_render("QUELP_SOUNDFONT=/nonexistent.sf2", "SONG.MID --soundfont /none/a.sf2 --soundfont b.sf2 --out a.wav");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("no SoundFont could be loaded from /none/a.sf2:b.sf2 "), std::string::npos) << r.out;
}

// A render stopped by a signal ends with 128 + n and leaves nothing.
TEST_F(RenderOutputTest, SignalLeavesNoFile) {
    ASSERT_TRUE(write_host_file(dir + "/SONG.MID", short_song()));
    for (const char* sig : {"INT", "TERM"}) {
        SCOPED_TRACE(sig);
        RenderRun r = run_render("", std::string("-R SONG.MID --seconds 3000 --quiet --out long.wav & pid=$!; sleep 0.5; "
                                                 "kill -") + sig + " $pid; wait $pid; exit $?");
        EXPECT_EQ(r.status, std::string(sig) == "INT" ? 130 : 143) << r.out;
        EXPECT_EQ(files(), (std::vector<std::string>{"SONG.MID"}));
    }
}

TEST_F(RenderOutputTest, StandardOutputGetsTheSameFile) {
    ASSERT_TRUE(write_host_file(dir + "/SONG.MID", short_song()));
    ASSERT_EQ(run_render("", "SONG.MID --quiet --out file.mid").status, 0);
    ASSERT_EQ(run_render("", "SONG.MID --quiet --out - > piped.mid").status, 0);
    EXPECT_EQ(read_text(dir + "/piped.mid"), read_text(dir + "/file.mid"));
    ASSERT_EQ(run_render("", "SONG.MID --quiet --out - --format log | cat > piped.log").status, 0);
    ASSERT_EQ(run_render("", "SONG.MID --quiet --out file.log").status, 0);
    EXPECT_EQ(read_text(dir + "/piped.log"), read_text(dir + "/file.log"));
    ASSERT_EQ(run_render("", "SONG.MID --quiet --out /dev/stdout --format mid > dev.mid").status, 0);
    EXPECT_EQ(read_text(dir + "/dev.mid"), read_text(dir + "/file.mid"));
    // Appending through /dev/stdout keeps what the file held.
    ASSERT_TRUE(write_host_file(dir + "/all.log", Bytes{'x', '\n'}));
    ASSERT_EQ(run_render("", "SONG.MID --quiet --out /dev/stdout --format log >> all.log").status, 0);
    EXPECT_EQ(read_text(dir + "/all.log"), "x\n" + read_text(dir + "/file.log"));
    EXPECT_EQ(run_render("", "SONG.MID --quiet --out a.mid --out -").status, 1);
}

}  // namespace

namespace {

// --out to a FIFO whose reader comes late says that it waits for one, then
// gives the reader the whole file.
TEST_F(RenderOutputTest, AFifoWithoutAReaderIsWaitedForAndSaidSo) {
    ASSERT_TRUE(write_host_file(dir + "/SONG.MID", short_song()));
    ASSERT_EQ(mkfifo((dir + "/out.fifo").c_str(), 0600), 0);
    // The reader comes a second after the render began (its own folder).
    RenderRun run = run_render("", "SONG.MID --format log --quiet --out out.fifo 2>&1 & (sleep 1; cat '" + dir +
                                        "/out.fifo' >'" + dir + "/got.log'); wait $!");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("quelp-render: waiting for a reader of out.fifo"), std::string::npos) << run.out;
    ASSERT_EQ(run_render("", "SONG.MID --quiet --out direct.log").status, 0);
    std::ifstream got(dir + "/got.log"), direct(dir + "/direct.log");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(got), {}), std::string(std::istreambuf_iterator<char>(direct), {}));
}

}  // namespace
