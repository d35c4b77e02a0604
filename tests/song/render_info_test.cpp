// quelp-render --info and --info --json on songs the test writes, run as the
// built program the way a user runs it.
#include <string>

#include "render_fixture.h"
#include "song_writer.h"

namespace {

class RenderInfoTest : public RenderTest {
protected:
    void put(const std::string& name, const Bytes& bytes) { ASSERT_TRUE(write_host_file(dir + "/" + name, bytes)); }

    RenderRun render(const std::string& args) { return run_render("", args); }
};

// "テスト" (test) in Shift-JIS.
const char TEST_SJIS[] = "\x83\x65\x83\x58\x83\x67";
// "メロディ" (melody) in Shift-JIS.
const char MELODY_SJIS[] = "\x83\x81\x83\x8D\x83\x66\x83\x42";

TEST_F(RenderInfoTest, RecomposerSongAsText) {
    RcpTrackDef t;
    t.channel = 0x21;
    t.key_shift = 12;
    t.step_shift = 3;
    t.mode = 1;
    t.comment = MELODY_SJIS;
    t.events = {rcp_note(60, 48, 40, 100), rcp_note(62, 48, 40, 100), rcp_end()};
    put("SONG.R36", RcpBuilder()
                        .title(std::string(TEST_SJIS) + " SONG")
                        .memo("FIRST MEMO LINE")
                        .timebase(480)
                        .tempo(98)
                        .beat(3, 4)
                        .key(9)
                        .play_bias(-2)
                        .cm6("SONG.CM6")
                        .gsd("SONG.GSD")
                        .track_count_byte(36)
                        .track(t)
                        .bytes());
    RenderRun r = render("--info SONG.R36");
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* want : {"Kind: RC25F\n", "Title: テスト SONG\n", "  FIRST MEMO LINE\n", "Timebase: 480\n",
                             "Tempo: 98\n", "Beat: 3/4\n", "Key: 9 F\n", "Play bias: -2\n", "CM6: SONG.CM6\n",
                             "GSD: SONG.GSD\n", "Tracks: 36 ", "   1   33   12    3    1      3 メロディ\n",
                             "  36   35    0    0    0      1 \n"}) {
        EXPECT_NE(r.out.find(want), std::string::npos) << want << "\nin:\n" << r.out;
    }
}

TEST_F(RenderInfoTest, SmfAsJson) {
    put("SONG.MID", SmfBuilder()
                        .format(1)
                        .division(96)
                        .track({track_name("The \"Title\""), end_of_track()})
                        .track({instrument_name(std::string(MELODY_SJIS) + "\x01"), end_of_track()})
                        .bytes());
    RenderRun r = render("--info --json SONG.MID");
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* want : {"\"kind\": \"SMF1\"", "\"title\": \"The \\\"Title\\\"\"", "\"timebase\": 96",
                             "\"tempo\": 120", "\"track_count\": 2", "\"comment\": \"メロディ", "\"comment_hex\": \"838183"
                             "8d8366834201\"", "\"length\": 17"}) {
        EXPECT_NE(r.out.find(want), std::string::npos) << want << "\nin:\n" << r.out;
    }
    EXPECT_EQ(r.out.front(), '{');
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "}\n");
    EXPECT_NE(r.out.find("\"length_s\": "), std::string::npos);
    // The control byte of the text never reaches the terminal.
    EXPECT_EQ(r.out.find('\x01'), std::string::npos);
}

TEST_F(RenderInfoTest, FailedLoadsEndWithThePlayersCode) {
    put("TINY.MID", SmfBuilder().format(0).track_count(0).bytes());
    put("NOTE.TXT", Bytes(300, 'x'));
    Bytes rcp = RcpBuilder().bytes();
    put("CUT.RCP", Bytes(rcp.begin(), rcp.begin() + 1000));
    struct Case {
        const char* args;
        int status;
        const char* want;
    };
    const Case cases[] = {
        {"--info MISSING.MID", 2, "指定されたファイルは存在しません"},
        {"--info TINY.MID", 3, "ファイルの読み込みに失敗しました"},
        {"--info CUT.RCP", 3, "Load result: -2"},
        {"--info NOTE.TXT", 5, "ファイルのタイプが RCP/R36 または SMF ではありません"},
        {"--info --json NOTE.TXT", 5, "\"result\": -3, \"code\": 5, \"message\": \"ファイルのタイプ"},
        {"--info", 1, "usage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        RenderRun r = render(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.out.find(c.want), std::string::npos) << r.out;
    }
}

}  // namespace
