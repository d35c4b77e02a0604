// quelp-render --info and --info --json on songs the test writes, run as the
// built program the way a user runs it: what was read, the tempo, beat and
// key the play screen shows once the song plays (set by its events at tick
// 0, not by later ones), and the song found from the names the player takes
// (a bare name, a DOS alias as the filer shows it).
#include <filesystem>
#include <string>
#include <vector>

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
    ASSERT_TRUE(std::filesystem::create_directory(dir + "/SONGS"));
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
        {"--info SONGS", 2, "quelp-render: SONGS: a folder, not a song file"},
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

// Division 480: tempo, beat and key at tick 0 in the conductor track (or in
// a later track), and other ones later that the start must not show.
Bytes song_setting(uint32_t tempo_us, uint8_t numerator, uint8_t power, int8_t sf, uint8_t minor,
                   bool in_second_track = false) {
    std::vector<SmfItem> setting = {delta(0), tempo(tempo_us), delta(0), time_signature(numerator, power),
                                    delta(0), key_signature(sf, minor)};
    std::vector<SmfItem> later = {delta(960), time_signature(2, 2), delta(0), key_signature(-3, 0), delta(0),
                                  tempo(400'000), delta(0), end_of_track()};
    std::vector<SmfItem> notes = {delta(0), note_on(0, 60, 100), delta(1'920), note_off(0, 60), delta(0),
                                  end_of_track()};
    std::vector<SmfItem> first = in_second_track ? later : setting;
    if (!in_second_track) first.insert(first.end(), later.begin(), later.end());
    std::vector<SmfItem> second = notes;
    if (in_second_track) second.insert(second.begin(), setting.begin(), setting.end());
    return SmfBuilder().format(1).division(480).track(track_bytes(first)).track(track_bytes(second)).bytes();
}

TEST_F(RenderInfoTest, ShowsTheTempoBeatAndKeyTheSongStartsWith) {
    struct Case {
        const char* name;
        Bytes song;
        const char* text;  // the lines --info prints
        const char* json;
    } cases[] = {
        {"G.MID", song_setting(500'000, 3, 2, 1, 0), "Tempo: 120\nBeat: 3/4\nKey: G\n",
         "\"tempo\": 120, \"beat_numerator\": 3, \"beat_denominator\": 4, \"key_sf\": 1, \"key_mi\": 0, "
         "\"key_name\": \"G\""},
        {"MINOR.MID", song_setting(600'000, 6, 3, -2, 1), "Tempo: 100\nBeat: 6/8\nKey: Gm\n",
         "\"tempo\": 100, \"beat_numerator\": 6, \"beat_denominator\": 8, \"key_sf\": -2, \"key_mi\": 1"},
        {"SECOND.MID", song_setting(500'000, 5, 2, 4, 0, true), "Tempo: 120\nBeat: 5/4\nKey: E\n",
         "\"beat_numerator\": 5, \"beat_denominator\": 4, \"key_sf\": 4"},
        // Nothing at tick 0: the screen's own start values.
        {"PLAIN.MID",
         SmfBuilder().format(0).division(480)
             .track({delta(0), note_on(0, 60, 100), delta(480), note_off(0, 60), delta(0), key_signature(3, 0),
                     delta(0), end_of_track()})
             .bytes(),
         "Tempo: 120\nBeat: 4/4\nKey: C\n", "\"beat_numerator\": 4, \"beat_denominator\": 4, \"key_sf\": 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_host_file(dir + "/" + c.name, c.song));
        RenderRun text = run_render("", std::string("--info ") + c.name);
        EXPECT_EQ(text.status, 0) << text.out;
        EXPECT_NE(text.out.find(c.text), std::string::npos) << text.out;
        RenderRun json = run_render("", std::string("--info --json ") + c.name);
        EXPECT_NE(json.out.find(c.json), std::string::npos) << json.out;
    }
}

TEST_F(RenderInfoTest, FindsTheSongByTheNamesThePlayerTakes) {
    const Bytes song = song_setting(500'000, 3, 2, 1, 0);
    ASSERT_TRUE(write_host_file(dir + "/LONG.MID", song));
    ASSERT_TRUE(write_host_file(dir + "/test-a-long-name.mid", song));
    struct Case {
        const char* word;
        int code;
        const char* file;  // the DOS path's end, "" when none is found
    } cases[] = {
        {"LONG.MID", 0, "\\LONG.MID"},
        {"LONG", 0, "\\LONG.MID"},
        {"long", 0, "\\LONG.MID"},
        {"TEST-A~1.MID", 0, "\\TEST-A~1.MID"},
        {"TEST-A~1", 0, "\\TEST-A~1.MID"},
        {"test-a-long-name.mid", 0, "\\TEST-A~1.MID"},
        {"MISSING", 2, ""},
        {"MISSING.MID", 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        RenderRun r = run_render("", std::string("--info ") + c.word);
        EXPECT_EQ(r.status, c.code) << r.out;
        if (*c.file) {
            const size_t at = r.out.find("DOS path: ");
            ASSERT_NE(at, std::string::npos) << r.out;
            const std::string path = r.out.substr(at, r.out.find('\n', at) - at);
            EXPECT_EQ(path.substr(path.size() - std::string(c.file).size()), c.file) << path;
            EXPECT_NE(r.out.find("Length: 0:01."), std::string::npos) << r.out;  // 1 s at 120 bpm, 0.8 s at 150
        }
    }
}

// A Recomposer 3 song: its kind, both GSD names, the 16-bit tempo, and the
// tracks it holds beside those that play, as text and as JSON.
TEST_F(RenderInfoTest, Recomposer3SongWithBothGsdNamesAndMoreTracksThanPlay) {
    RcpBuilder song;
    song.rcp3().title(std::string(70, 'L') + "END").tempo(300).timebase(480).gsd("PORTA.GSD").gsd_b("PORTB.GSD").track_count(40);
    for (int t = 0; t < 36; ++t) song.track({rcp_end()});
    put("BIG.G36", song.bytes());
    RenderRun text = render("--info BIG.G36");
    EXPECT_EQ(text.status, 0) << text.out;
    for (const char* want : {"Kind: RCP3\n", "Tempo: 300\n", "Timebase: 480\n", "GSD port A: PORTA.GSD\n",
                             "GSD port B: PORTB.GSD\n", "Tracks: 36 of the 40 the file holds", "LLLEND\n"}) {
        EXPECT_NE(text.out.find(want), std::string::npos) << want << " in\n" << text.out;
    }
    RenderRun json = render("--info --json BIG.G36");
    EXPECT_EQ(json.status, 0) << json.out;
    for (const char* want : {"\"kind\": \"RCP3\"", "\"gsd_name\": \"PORTA.GSD\"", "\"gsd_b_name\": \"PORTB.GSD\"",
                             "\"file_track_count\": 40, \"tracks_left_out\": true, \"track_count\": 36"}) {
        EXPECT_NE(json.out.find(want), std::string::npos) << want << " in\n" << json.out;
    }
}

}  // namespace
