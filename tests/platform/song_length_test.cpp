// The status line reads the length members of quelp-render's --info --json
// answer, where a song that does not end within the measured time has a
// null length_s: a song that loops forever then still has its pass.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/song_length.h"

namespace {

TEST(SongLengthParse, TakesTheRenderersLengthMembers) {
    struct Case {
        const char* json;
        bool known;
        double length, pass;
        bool forever;
    } cases[] = {
        {R"({"tracks": [{"number": 1}], "length_s": 48.735, "intro_s": null, "pass_s": null, "loops_forever": false})",
         true, 48.735, 0, false},
        {R"({"length_s": 513.010, "intro_s": 1.010, "pass_s": 2.000, "loops_forever": true})", true, 513.010, 2.0,
         true},
        {R"({"length_s": null, "intro_s": 0.000, "pass_s": 3.400, "loops_forever": true})", true, 0, 3.4, true},
        {R"({"length_s": null, "intro_s": null, "pass_s": null, "loops_forever": false})", false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        SongLength l;
        EXPECT_EQ(song_length_parse(c.json, l), c.known);
        if (!c.known) continue;
        EXPECT_DOUBLE_EQ(l.length_s, c.length);
        EXPECT_DOUBLE_EQ(l.pass_s, c.pass);
        EXPECT_EQ(l.loops_forever, c.forever);
    }
}

}  // namespace
