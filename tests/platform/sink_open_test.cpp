// The one sink factory: each kind of request opens its sink (and says
// whether it wants a thread of its own), or gives the code and the reason.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "sinks/sink_open.h"
#include "temp_folder.h"

namespace {

TEST(SinkOpen, EachRequestGivesItsSinkOrItsReason) {
    TempFolder temp;
    struct Case {
        std::string destination;
        std::string soundfonts;  // synth: rendered into a file with these fonts
        int code;
        bool sink;
        bool wants_thread;
        const char* why;  // a part of the reason
    };
    const Case cases[] = {
        {"smf:" + temp.path + "/a.mid", "", 0, true, true, ""},
        {"log:" + temp.path + "/a.log", "", 0, true, true, ""},
        {"smf:/nonexistent-dir/a.mid", "", SINK_E_OPEN, false, false, "cannot create \"/nonexistent-dir/a.mid\""},
        {"log:", "", SINK_E_OPEN, false, false, "cannot create"},
        {"midi:1", "", SINK_E_OPEN, false, false, "\"midi:1\" is not a sink"},
        {"synth", "/nonexistent/none.sf2", SINK_E_SOUNDFONT, true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        SinkRequest q;
        q.destination = c.destination;
        q.synth.soundfonts = c.soundfonts;
        q.synth.audio_path = temp.path + "/a.wav";
        q.synth.report = [](void*, const char*) {};
        SinkOpened o = sink_open(q);
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.sink != nullptr, c.sink);
        EXPECT_EQ(o.wants_thread, c.wants_thread);
        EXPECT_NE(o.why.find(c.why), std::string::npos) << o.why;
        // The synth is told apart, so a render can fade it and read its levels.
        EXPECT_EQ(o.synth != nullptr, c.destination == "synth");
    }
}

}  // namespace

namespace {

SinkOpened open_destination(const std::string& destination) {
    SinkRequest q;
    q.destination = destination;
    return sink_open(q);
}

// A FIFO with no reader is refused at once, with one line, instead of
// holding the start; with a reader it is opened, by two players alike.
TEST(SinkOpen, AFifoNeedsItsReader) {
    TempFolder temp;
    const std::string fifo = temp.path + "/out.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    SinkOpened lonely = open_destination("log:" + fifo);
    EXPECT_EQ(lonely.code, SINK_E_OPEN);
    EXPECT_EQ(lonely.why, "the FIFO \"" + fifo + "\" has no reader (start its reader first)");

    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    SinkOpened first = open_destination("log:" + fifo);
    SinkOpened second = open_destination("log:" + fifo);
    EXPECT_EQ(first.code, 0) << first.why;
    EXPECT_EQ(second.code, 0) << second.why;
    first.sink.reset();
    second.sink.reset();
    close(reader);
}

// A recording file is this player's alone while it records: a second one
// is refused with one line and the first's bytes are kept; once the first
// has finished the file may be recorded again.
TEST(SinkOpen, ASecondPlayerMayNotRecordIntoTheSameFile) {
    TempFolder temp;
    for (const char* kind : {"smf:", "log:"}) {
        SCOPED_TRACE(kind);
        const std::string path = temp.path + "/rec";
        SinkOpened first = open_destination(kind + path);
        ASSERT_EQ(first.code, 0) << first.why;
        first.sink->take(MidiMessage{});
        const pid_t child = fork();
        if (child == 0) {  // another player
            SinkOpened second = open_destination(kind + path);
            _exit(second.code == SINK_E_OPEN && second.why == "\"" + path + "\" is being recorded by another player" ? 0 : 1);
        }
        int status = -1;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(first.sink->finish(0), 0);
        const auto kept = std::filesystem::file_size(path);
        if (std::string(kind) == "smf:") {
            EXPECT_GT(kept, 14u);  // the head, not emptied by the second
        }
        first.sink.reset();
        SinkOpened again = open_destination(kind + path);
        EXPECT_EQ(again.code, 0) << again.why;
    }
}

}  // namespace
