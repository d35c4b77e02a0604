// The one sink factory: each kind of request opens its sink (and says
// whether it wants a thread of its own), or gives the code and the reason.
#include <gtest/gtest.h>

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
