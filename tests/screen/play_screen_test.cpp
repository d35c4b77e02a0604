// The play screen drawn for loaded songs, compared cell for cell: the
// header values, memo, file name and type, the status line for each
// interface set-up, the key names, and song texts whose control bytes must
// never reach the console as codes it would obey.
#include "screen/play_screen.h"

#include <string>
#include <vector>

#include "app/settings.h"
#include "engine/smf_engine.h"
#include "filer/filer.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "screen/play_refresh.h"
#include "screen/track_list.h"
#include "screen_rows.h"
#include "sim/sim_screen.h"
#include "song/song_file_fixture.h"

namespace {

class PlayScreenTest : public SongFileTest {
protected:
    void SetUp() override {
        SongFileTest::SetUp();
        settings_reset();
        settings.port_a_interface = IF_MPU98;
        settings.dual_port = 0;
    }

    // Loads the song as the play loop does and draws its screen.
    void draw(const std::string& name, const Bytes& bytes, const char* shown_path = nullptr) {
        const std::string path = put(name, bytes);
        ASSERT_EQ(load_song(path.c_str()), SONG_OK);
        clear_smf_info();
        scan_smf_text();
        if (song_is_smf == 1) smf_reset_playback();
        draw_play_screen(shown_path ? shown_path : path.c_str());
    }

    std::string row(int r) { return sim_screen_line(m, r); }
    uint8_t attr(int column, int r) { return sim_screen_attribute(m, column, r); }
    uint8_t pixel(int x, int y) { return gfx_plane()[y * GFX_WIDTH + x]; }
};

const std::string TITLE_LINE =
    " razevuzo98 & SMF MIDI Player  Ｑｕｅｌｐ Ver.0.83   by the QUELP authors";

TEST_F(PlayScreenTest, RecomposerSongCellForCell) {
    RcpTrackDef piano;
    piano.channel = 0;
    piano.key_shift = 0x80;
    piano.step_shift = 0xFE;
    piano.comment = "Piano";
    piano.events = {rcp_end()};
    draw("SONG.RCP",
         RcpBuilder().title("MY SONG").timebase(48).tempo(96).beat(3, 4).key(19).play_bias(-5)
             .memo("FIRST MEMO LINE" + std::string(13, ' ') + "second line")
             .track(piano)
             .bytes());

    std::vector<std::string> want(26);
    want[1] = TITLE_LINE;
    want[2] = "TITLE  MY SONG";
    want[5] = screen_row({{3, "TIMEBASE"}, {12, " 48"}, {31, "TR CH  K#  ST               COMMENT"}});
    want[6] = screen_row({{3, "TEMPO"}, {12, " 96"}, {31, " 1"}, {34, " 1   0  -2 Piano"}});
    want[7] = screen_row({{3, "PLAYBIAS"}, {12, " -5"}, {31, " 2"}, {34, " 2   0   0"}});
    want[8] = screen_row({{3, "KEY"}, {12, "F#m"}, {31, " 3"}, {34, " 3   0   0"}});
    want[9] = screen_row({{3, "BEAT"}, {12, "3/4"}, {31, " 4"}, {34, " 4   0   0"}});
    want[11] = screen_row({{13, "MEMO"}});
    want[12] = "FIRST MEMO LINE";
    want[13] = "second line";
    auto pad2 = [](int n) { return (n < 10 ? " " : "") + std::to_string(n); };
    for (int r = 10; r <= 23; ++r) {
        const int t = r - 6;  // filled tracks play on the channel of their index
        want[r] = screen_row({{1, want[r]}, {31, pad2(t + 1)}, {34, pad2((t & 15) + 1) + "   0   0"}});
    }
    want[11] = screen_row({{13, "MEMO"}, {31, " 6"}, {34, " 6   0   0"}});
    want[24] = screen_row({{1, "FILENAME"}, {10, "SONG"}, {18, ".RCP"}, {54, "-R"}, {59, "-N"}, {64, "-B"}});
    want[25] = screen_row({{1, "FILETYPE"}, {10, "RCM2"}, {54, "I/F : MPU-98"}});
    for (int r = 1; r <= 25; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(row(r), want[r]);
    }

    // Colours: labels and names black, values and tracks white, the title
    // line blue, the interface yellow, options not in force black.
    const std::string colours = sim_screen_attributes(m);
    auto colour_row = [&](int r) { return colours.substr(static_cast<size_t>(r - 1) * 81, 80); };
    EXPECT_EQ(colour_row(2).substr(0, 5), "00000");
    EXPECT_EQ(colour_row(2).substr(7, 7), "0000000");
    EXPECT_EQ(colour_row(1).substr(1, 28), std::string(28, '1'));
    EXPECT_EQ(colour_row(6).substr(2, 5), "00000");
    EXPECT_EQ(colour_row(6).substr(11, 3), "777");
    EXPECT_EQ(colour_row(6).substr(30, 2), "00");  // track number
    EXPECT_EQ(colour_row(6).substr(33, 16), std::string(16, '7'));
    EXPECT_EQ(colour_row(12).substr(0, 15), std::string(15, '7'));
    EXPECT_EQ(colour_row(24).substr(9, 4) + colour_row(24).substr(17, 4), std::string(8, '0'));
    EXPECT_EQ(colour_row(24).substr(53, 2) + colour_row(24).substr(58, 2) + colour_row(24).substr(63, 2),
              std::string(6, '0'));
    EXPECT_EQ(colour_row(25).substr(53, 12), std::string(12, '6'));

    // One pixel inside each graphics box, and the gaps between them.
    struct Probe {
        int x, y;
        uint8_t colour;
    };
    const Probe probes[] = {
        {0, 0, 1},    {639, 15, 1},  {40, 31, 2},   {41, 16, 3},   {639, 31, 3}, {15, 64, 2},
        {80, 143, 2}, {81, 64, 4},   {111, 143, 4}, {0, 160, 2},   {231, 175, 2}, {0, 176, 4},
        {231, 367, 4}, {240, 64, 2}, {639, 79, 2},  {255, 367, 2}, {256, 80, 4}, {639, 367, 4},
        {0, 368, 5},  {63, 399, 5},  {64, 368, 3},  {167, 399, 3}, {424, 368, 6}, {639, 399, 6},
        {14, 64, 0},  {112, 64, 0},  {232, 200, 0}, {239, 80, 0},  {0, 40, 0},   {168, 380, 0},
        {423, 380, 0},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        EXPECT_EQ(pixel(p.x, p.y), p.colour);
    }

    // ScreenState starts over and the console is left full-screen in white.
    con_goto(80, 25);
    con_puts("Z");
    EXPECT_EQ(attr(80, 25), con_attribute_byte(7));
}

TEST_F(PlayScreenTest, SmfShowsDashesNoMemoAndNameWithoutExtension) {
    screen_state.track_page = 1;
    screen_state.command_page = 2;
    screen_state.selected_list = 1;
    draw("TUNE",
         SmfBuilder().format(1).division(480)
             .track({delta(0), track_name("Tune Title"), delta(0), end_of_track()})
             .track({delta(0), track_name("Bass"), delta(0), end_of_track()})
             .bytes(),
         "A:\\TUNE");
    EXPECT_EQ(screen_state.track_page, 0);
    EXPECT_EQ(screen_state.command_page, 0);
    EXPECT_EQ(screen_state.selected_list, 0);

    EXPECT_EQ(row(2), "TITLE  Tune Title");
    EXPECT_EQ(row(5).substr(0, 14), "  TIMEBASE 480");
    EXPECT_EQ(row(6).substr(0, 14), "  TEMPO    120");
    EXPECT_EQ(row(7).substr(0, 14), "  PLAYBIAS ---");
    EXPECT_EQ(row(8).substr(0, 14), "  KEY        C");
    EXPECT_EQ(row(9).substr(0, 14), "  BEAT     4/4");
    for (int r = 12; r <= 23; ++r) EXPECT_EQ(row(r).substr(0, 30), std::string(30, ' ')) << r;
    EXPECT_EQ(row(24), screen_row({{1, "FILENAME"}, {10, "TUNE"}, {54, "-R"}, {59, "-N"}, {64, "-B"}}));
    EXPECT_EQ(row(25).substr(0, 13), "FILETYPE SMF1");
}

TEST_F(PlayScreenTest, StatusLineOptionsAndInterfaces) {
    struct Case {
        const char* what;
        uint8_t repeat, send_reset, no_bank, filer_mode, filer_repeat, dual;
        MidiInterface a, b;
        std::string row24, row25;
        std::string lit;  // which of -R -N -B are yellow
    };
    const Case cases[] = {
        {"plain single port", 0, 1, 0, 0, 0, 0, IF_SB16, IF_MPU98, "-R   -N   -B", "I/F : SB16", "000"},
        {"all options, two ports", 1, 0, 1, 0, 0, 2, IF_SMPU_A, IF_SMPU_B, "-R   -N   -B",
         "I/F : S-MPU A & S-MPU B", "666"},
        {"filer repeat on", 0, 1, 0, 1, 1, 2, IF_MPU98, IF_RS232C, "-R   -N   -B   REPEAT : ON",
         "I/F : MPU-98 & RS232C", "000"},
        {"filer repeat off", 0, 0, 0, 1, 0, 2, IF_RS232C, IF_SB16, "-R   -N   -B   REPEAT : OFF",
         "I/F : RS232C & SB16", "060"},
        {"32-channel serial", 0, 1, 0, 0, 0, 2, IF_RS232C_32CH_A, IF_RS232C_32CH_B, "-R   -N   -B",
         "I/F : RS232C 32CH", "000"},
        {"unknown port A", 0, 1, 0, 0, 0, 2, static_cast<MidiInterface>(9), IF_MPU98, "-R   -N   -B",
         "& MPU-98", "000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        con_window(1, 1, 80, 25);
        con_clear();
        settings.repeat_play = c.repeat;
        settings.send_reset = c.send_reset;
        settings.no_bank_change = c.no_bank;
        settings.filer_mode = c.filer_mode;
        settings.dual_port = c.dual;
        settings.port_a_interface = c.a;
        settings.port_b_interface = c.b;
        settings.filer_repeat = c.filer_repeat;
        show_status_line();
        EXPECT_EQ(sim_screen_text_at(m, 54, 24, 27), c.row24 + std::string(27 - c.row24.size(), ' '));
        const std::string row25 = c.a > IF_RS232C_32CH_A ? " " + c.row25 : c.row25;
        EXPECT_EQ(sim_screen_text_at(m, 54, 25, static_cast<int>(row25.size())), row25);
        const int columns[] = {54, 59, 64};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(attr(columns[i], 24), con_attribute_byte(c.lit[static_cast<size_t>(i)] == '6' ? 6 : 0)) << i;
        }
        if (c.filer_mode) {
            EXPECT_EQ(attr(69, 24), con_attribute_byte(6));
        }
        EXPECT_EQ(attr(55, 25), con_attribute_byte(6));
    }
}

TEST_F(PlayScreenTest, KeyNames) {
    struct Case {
        uint8_t rcp_key;
        std::string name;  // "" : the field keeps what it showed
    };
    const Case rcp_cases[] = {{0, "  C"}, {7, " C#"}, {8, "  C"}, {15, " Cb"}, {16, " Am"},
                              {23, "A#m"}, {24, " Am"}, {29, "Bbm"}, {31, "Abm"}, {32, ""}, {255, ""}};
    song_is_smf = 0;
    for (const Case& c : rcp_cases) {
        SCOPED_TRACE(c.rcp_key);
        con_goto(12, 8);
        con_puts("old");
        rcp_header.key = c.rcp_key;
        show_key();
        EXPECT_EQ(sim_screen_text_at(m, 12, 8, 3), c.name.empty() ? "old" : c.name);
    }

    struct SmfCase {
        int8_t sf;
        uint8_t mi;
        std::string name;
    };
    const SmfCase smf_cases[] = {{-7, 0, " Cb"}, {-7, 1, "Abm"}, {-1, 0, "  F"}, {-1, 5, " Dm"},
                                 {0, 0, "  C"}, {0, 1, " Am"}, {3, 0, "  A"}, {7, 1, "A#m"},
                                 {8, 0, ""}, {-8, 1, ""}};
    song_is_smf = 1;
    for (const SmfCase& c : smf_cases) {
        SCOPED_TRACE(c.sf);
        con_goto(12, 8);
        con_puts("old");
        smf_info.key_sf = c.sf;
        smf_info.key_mi = c.mi;
        show_key();
        EXPECT_EQ(sim_screen_text_at(m, 12, 8, 3), c.name.empty() ? "old" : c.name);
    }
    song_is_smf = 0;
}

// Song texts carrying control bytes: an ESC in a title must not start an
// escape sequence (ESC [>1l would give the function row back), CR, LF, BS,
// TAB and BEL must not move the cursor or ring. Each shows as '.'.
TEST_F(PlayScreenTest, ControlBytesInSongTextsShowAsDots) {
    RcpTrackDef t;
    t.comment = std::string("A\tB\x7F" "C\x1B[2J");
    t.events = {rcp_end()};
    const bool row_before = m.function_row_shown;
    const size_t transcript_before = m.transcript.size();
    draw("BAD.RCP", RcpBuilder().title("X\x1B[>1lY\r\nZ\b\a!").memo("M\x1B*N").track(t).bytes());

    EXPECT_EQ(row(2), "TITLE  X.[>1lY..Z..!");
    EXPECT_EQ(row(12).substr(0, 4), "M.*N");
    EXPECT_EQ(sim_screen_text_at(m, 45, 6, 10), "A.B.C.[2J ");
    EXPECT_EQ(m.function_row_shown, row_before);
    EXPECT_EQ(row(5).substr(2, 8), "TIMEBASE");  // nothing was cleared or moved
    const std::string written = m.transcript.substr(transcript_before);
    for (char ch : written) {
        const auto b = static_cast<uint8_t>(ch);
        EXPECT_TRUE(b >= 0x20 && b != 0x7F) << "control byte " << int(b) << " reached the console";
    }
}

// A title of 64 bytes whose last byte starts a double-byte character shows a
// blank there; a Shift-JIS name whose second byte is a backslash stays whole.
TEST_F(PlayScreenTest, ShiftJisAtFieldEndsAndInPaths) {
    std::string title(63, 'T');
    title += '\x83';
    draw("KANA.RCP", RcpBuilder().title(title).bytes(), "A:\\DIR\\\x83\x5CNG.RCP");  // "ソNG.RCP"
    EXPECT_EQ(row(2), "TITLE  " + std::string(63, 'T'));
    EXPECT_EQ(sim_screen_text_at(m, 10, 24, 12), "ソNG    .RCP");
}

// A Recomposer 3 song: its own label, the wider title and memo lines as far
// as their boxes go, a timebase and tempo of more than three digits, and
// two track pages of which the second lists only the tracks it has.
TEST_F(PlayScreenTest, Recomposer3SongShowsItsWiderFieldsAndTwoPages) {
    std::string title;
    for (int i = 0; i < 128; ++i) title += static_cast<char>('A' + i % 26);
    std::string memo = std::string(28, 'M') + std::string(28, 'N');
    RcpBuilder song;
    song.rcp3().title(title).memo(memo).timebase(1920).tempo(1234).track_count(20);
    RcpTrackDef last;
    last.channel = 0x13;
    last.comment = "TWENTIETH";
    last.events = {rcp_end()};
    for (int t = 0; t < 19; ++t) song.track({rcp_end()});
    song.track(last);
    draw("WIDE.G36", song.bytes());
    EXPECT_EQ(row(2), "TITLE  " + title.substr(0, 72));
    EXPECT_EQ(sim_screen_text_at(m, 12, 5, 5), "1920 ");
    EXPECT_EQ(sim_screen_text_at(m, 12, 6, 5), "1234 ");
    // The memo's first line of 28 bytes padded to 30 as the form has it: 29 shown.
    EXPECT_EQ(sim_screen_text_at(m, 1, 12, 29), std::string(28, 'M') + " ");
    EXPECT_EQ(sim_screen_text_at(m, 1, 13, 29), std::string(28, 'N') + " ");
    EXPECT_EQ(sim_screen_text_at(m, 10, 25, 4), "RCP3");
    EXPECT_TRUE(rcp_track_list_has_two_pages());
    draw_rcp_track_list(1);
    EXPECT_EQ(sim_screen_text_at(m, 31, 6, 14), "19  3   0   0 ");
    EXPECT_EQ(sim_screen_text_at(m, 31, 7, 23), "20  4   0   0 TWENTIETH");
    EXPECT_EQ(sim_screen_text_at(m, 31, 8, 50), "21 -- --- ---" + std::string(37, ' '));
    EXPECT_EQ(sim_screen_text_at(m, 31, 23, 13), "36 -- --- ---");
}

}  // namespace
