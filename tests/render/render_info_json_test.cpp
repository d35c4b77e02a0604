// --info --json is valid JSON in UTF-8 whatever bytes a file's name holds:
// a byte that starts no well-formed UTF-8 sequence comes out as U+FFFD, so
// the status line of quelp reads the length of such a song too.
#include <fstream>
#include <string>

#include "host/status/song_length.h"
#include "render_fixture.h"
#include "song_writer.h"

namespace {

class RenderInfoJsonTest : public RenderTest {};

TEST_F(RenderInfoJsonTest, ASongNamedInAnotherEncodingHasItsLengthOnTheStatusLine) {
    const Bytes song = SmfBuilder()
                           .format(0)
                           .division(480)
                           .track({delta(0), note_on(0, 60, 100), delta(2'880), note_off(0, 60), delta(0),
                                   end_of_track()})
                           .bytes();
    auto replaced = [](int n) {  // n replacement characters
        std::string s;
        for (int i = 0; i < n; ++i) s += "\\ufffd";
        return s;
    };
    struct Case {
        const char* what;
        std::string name, file;  // the host name, the "file" member
    } cases[] = {
        {"UTF-8 of two, three and four bytes", "\xC3\xA9\xE6\x9B\xB2\xF0\x9F\x8E\xB5.MID",
         "\"\xC3\xA9\xE6\x9B\xB2\xF0\x9F\x8E\xB5.MID\""},
        {"Latin-1", "caf\xE9.MID", "\"caf" + replaced(1) + ".MID\""},
        {"Shift-JIS", "\x8B\xC8.MID", "\"" + replaced(2) + ".MID\""},
        {"overlong, surrogate, past U+10FFFF", "\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80.MID",
         "\"" + replaced(9) + ".MID\""},
        {"cut short before the dot", "a\xE6\x9B.MID", "\"a" + replaced(2) + ".MID\""},
        {"quote, backslash, control", "q\"b\\c\x01.MID", "\"q\\\"b\\\\c\\u0001.MID\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write_host_file(dir + "/" + c.name, song));
        std::ofstream(dir + "/name") << c.name;
        RenderRun run = run_render("", "--info --json \"$(cat name)\"");
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("\"file\": " + c.file), std::string::npos) << run.out;
        SongLength length;
        ASSERT_TRUE(song_length_parse(run.out, length)) << run.out;
        EXPECT_TRUE(length.known);
        EXPECT_NEAR(length.length_s, 3.0, 0.05);
    }
}

}  // namespace
