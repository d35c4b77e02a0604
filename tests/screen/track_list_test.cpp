// The track list: both pages of a 36-track Recomposer song, an SMF with
// fewer and more than 18 tracks, the K#/ST/CH fields, the T key, and the
// play loop's refresh operations redrawing a value only when it changed.
#include "screen/track_list.h"

#include <string>

#include "app/play_song.h"
#include "app/settings.h"
#include "engine/rcp_tick.h"
#include "engine/smf_engine.h"
#include "engine/timer.h"
#include "filer/filer.h"
#include "key_codes.h"
#include "machine_access.h"
#include "midi_out/midi_open.h"
#include "midi_out/midi_out.h"
#include "platform/console.h"
#include "screen/play_refresh.h"
#include "screen/play_screen.h"
#include "sim/sim_screen.h"
#include "song/playback_state.h"
#include "song/song_file_fixture.h"

namespace {

class TrackListTest : public SongFileTest {
protected:
    void SetUp() override {
        SongFileTest::SetUp();
        settings_reset();
        settings.dual_port = 0;
    }

    void draw(const std::string& name, const Bytes& bytes) {
        const std::string path = put(name, bytes);
        ASSERT_EQ(load_song(path.c_str()), SONG_OK) << name;
        clear_smf_info();
        scan_smf_text();
        if (song_is_smf == 1) smf_reset_playback();
        draw_play_screen(path.c_str());
    }

    // The track area of a row: columns 31-80, blanks at the end trimmed.
    std::string line(int row) {
        std::string s = sim_screen_text_at(m, 31, row, 50);
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }

    Bytes r36_song() {
        auto def = [](uint8_t channel, uint8_t key, uint8_t step, const std::string& comment) {
            RcpTrackDef d;
            d.channel = channel;
            d.key_shift = key;
            d.step_shift = step;
            d.comment = comment;
            d.events = {rcp_end()};
            return d;
        };
        RcpBuilder b;
        b.track_count_byte(36)
            .track(def(16, 0x80, 0, std::string(36, 'L')))  // comment fills to column 80
            .track(def(31, 36, 0xF6, "Bass"))
            .track(def(0xFF, 37, 127, "Off"))
            .track(def(5, 127, 48, "Drums"));
        for (int t = 4; t < 20; ++t) b.track(def(static_cast<uint8_t>(t), 0, 0, ""));
        b.track(def(9, 12, 0x80, std::string(36, 'S')));  // track 21 (index 20)
        return b.bytes();
    }
};

TEST_F(TrackListTest, RecomposerPagesAndFields) {
    draw("BIG.R36", r36_song());
    EXPECT_EQ(line(5), "TR CH  K#  ST               COMMENT");
    EXPECT_EQ(line(6), " 1  1   0   0 " + std::string(36, 'L'));
    EXPECT_EQ(line(7), " 2 16  36 -10 Bass");
    EXPECT_EQ(line(8), " 3 -- -91 127 Off");
    EXPECT_EQ(line(9), " 4  6  -1  48 Drums");
    EXPECT_EQ(line(23), "18  2   0   0");  // filled tracks play on the channel of their index
    EXPECT_EQ(sim_screen_text_at(m, 10, 25, 5), "RC25F");

    // Page 1 is written over page 0; a zero-padded comment leaves nothing
    // of the longer one below it.
    rcp_header.tracks[18].comment[0] = 'H';
    rcp_header.tracks[18].comment[1] = 'i';
    for (int i = 2; i < 36; ++i) rcp_header.tracks[18].comment[i] = 0;
    draw_rcp_track_list(1);
    EXPECT_EQ(line(6), "19  3   0   0 Hi");
    // ST -128 takes four columns: the comment is cut at column 80.
    EXPECT_EQ(line(8), "21 10  12 -128 " + std::string(35, 'S'));
    EXPECT_EQ(sim_screen_line(m, 9).substr(0, 6), "  BEAT");
    EXPECT_EQ(line(23), "36  4   0   0");
    EXPECT_EQ(sim_screen_attribute(m, 31, 6), con_attribute_byte(0));
    EXPECT_EQ(sim_screen_attribute(m, 34, 6), con_attribute_byte(7));

    draw_rcp_track_list(0);
    EXPECT_EQ(line(6), " 1  1   0   0 " + std::string(36, 'L'));
}

TEST_F(TrackListTest, SmfFewerTracksThanRows) {
    draw("THREE.MID",
         SmfBuilder().format(1)
             .track({delta(0), track_name("Title"), delta(0), end_of_track()})
             .track({delta(0), track_name("Bass"), delta(0), end_of_track()})
             .track({delta(0), end_of_track()})
             .bytes());
    EXPECT_EQ(line(6), " 1 -- --- ---");
    EXPECT_EQ(line(7), " 2 -- --- --- Bass");
    EXPECT_EQ(line(8), " 3 -- --- ---");
    for (int r = 9; r <= 23; ++r) {
        const int t = r - 5;
        EXPECT_EQ(line(r), (t < 10 ? " " : "") + std::to_string(t) + " -- --- ---") << r;
    }
}

TEST_F(TrackListTest, SmfWithMoreThan18TracksListsTheFirst18) {
    SmfBuilder b;
    b.format(1);
    for (int t = 0; t < 20; ++t) b.track({delta(0), track_name("T" + std::to_string(t + 1)), delta(0), end_of_track()});
    draw("MANY.MID", b.bytes());
    EXPECT_EQ(line(7), " 2 -- --- --- T2");
    EXPECT_EQ(line(23), "18 -- --- --- T18");
    EXPECT_EQ(sim_screen_line(m, 24).substr(30, 10), std::string(10, ' '));

    // Channels of tracks past the list are never drawn.
    for (int t = 0; t < 20; ++t) smf_cursor[t].channel = static_cast<uint8_t>(t % 16);
    refresh_channels();
    EXPECT_EQ(line(23), "18  2 --- --- T18");
    EXPECT_EQ(sim_screen_text_at(m, 34, 24, 2), "  ");
    EXPECT_EQ(sim_screen_text_at(m, 34, 25, 2), "  ");
}

// Each refresh draws only what differs from what was last drawn: cells
// overwritten by the test stay as they are until their value changes.
TEST_F(TrackListTest, RefreshRedrawsOnlyChangedValues) {
    // As if an earlier song had left channel 3 shown for track 1: this
    // song's list shows "--" there, so channel 3 must still be drawn.
    shown_values.shown_channel[0] = 3;
    draw("REF.MID", SmfBuilder().format(1)
                        .track({delta(0), end_of_track()})
                        .track({delta(0), end_of_track()})
                        .bytes());
    refresh_tempo();
    refresh_channels();
    refresh_key();
    refresh_beat();
    con_goto(12, 6);
    con_puts("xxx");
    con_goto(12, 8);
    con_puts("xxx");
    con_goto(12, 9);
    con_puts("xxx");
    con_goto(34, 6);
    con_puts("XX");
    con_goto(34, 7);
    con_puts("XX");

    // Nothing changed: nothing is drawn.
    refresh_tempo();
    refresh_channels();
    refresh_key();
    refresh_beat();
    EXPECT_EQ(sim_screen_text_at(m, 12, 6, 3) + sim_screen_text_at(m, 12, 8, 3) + sim_screen_text_at(m, 12, 9, 3),
              "xxxxxxxxx");
    EXPECT_EQ(sim_screen_text_at(m, 34, 6, 2) + sim_screen_text_at(m, 34, 7, 2), "XXXX");

    smf_cursor[0].channel = 3;
    smf_info.tempo_bpm = 99;
    smf_info.key_mi = 1;  // the minor of C major's signature
    smf_info.beat_denominator = 8;
    refresh_tempo();
    refresh_channels();
    refresh_key();
    refresh_beat();
    EXPECT_EQ(sim_screen_text_at(m, 12, 6, 3), " 99");
    EXPECT_EQ(sim_screen_text_at(m, 12, 8, 3), " Am");
    EXPECT_EQ(sim_screen_text_at(m, 12, 9, 3), "4/8");
    // A shorter beat after a longer one leaves nothing of it behind.
    smf_info.beat_numerator = 12;
    refresh_beat();
    EXPECT_EQ(sim_screen_text_at(m, 12, 9, 5), "12/8 ");
    smf_info.beat_numerator = 3;
    smf_info.beat_denominator = 4;
    refresh_beat();
    EXPECT_EQ(sim_screen_text_at(m, 12, 9, 5), "3/4  ");
    EXPECT_EQ(sim_screen_text_at(m, 34, 6, 2), " 4");
    EXPECT_EQ(sim_screen_text_at(m, 34, 7, 2), "XX");

    // While the command list or the selected-file list covers the panel the
    // CH column is not touched.
    smf_cursor[1].channel = 0;
    for (int which = 0; which < 2; ++which) {
        screen_state.command_page = which == 0 ? 1 : 0;
        screen_state.selected_list = which == 1 ? 2 : 0;
        refresh_channels();
        EXPECT_EQ(sim_screen_text_at(m, 34, 7, 2), "XX") << which;
    }
    screen_state.command_page = 0;
    screen_state.selected_list = 0;
    refresh_channels();
    EXPECT_EQ(sim_screen_text_at(m, 34, 7, 2), " 1");
}

TEST_F(TrackListTest, RecomposerChannelsOfTheVisiblePage) {
    draw("BIG.R36", r36_song());
    rcp_prepare_playback();
    refresh_channels();  // the engine's channels, as the list has just been drawn
    EXPECT_EQ(line(6).substr(0, 5), " 1  1");
    EXPECT_EQ(line(8).substr(0, 5), " 3 --");

    rcp_track_state[0].channel = 9;
    rcp_track_state[18].channel = 4;
    EXPECT_FALSE(play_key(KEY_T));
    EXPECT_EQ(screen_state.track_page, 1);
    EXPECT_EQ(line(6).substr(0, 5), "19  3");  // listed from the header
    refresh_channels();
    EXPECT_EQ(line(6).substr(0, 5), "19  5");  // then the engine's channel
    show_track_channel(0);                      // not on this page: nothing
    EXPECT_EQ(line(6).substr(0, 5), "19  5");

    EXPECT_FALSE(play_key(KEY_T));
    EXPECT_EQ(screen_state.track_page, 0);
    refresh_channels();
    EXPECT_EQ(line(6).substr(0, 5), " 1 10");
}

TEST_F(TrackListTest, TKeyFlipsOnlyA36TrackSongWhileTheListIsHidden) {
    draw("BIG.R36", r36_song());
    screen_state.command_page = 1;
    EXPECT_FALSE(play_key(KEY_T));
    EXPECT_EQ(screen_state.track_page, 0);
    EXPECT_EQ(line(6).substr(0, 2), " 1");
    release_song();

    draw("SMALL.RCP", RcpBuilder().track({rcp_end()}).bytes());
    EXPECT_FALSE(play_key(KEY_T));
    EXPECT_EQ(screen_state.track_page, 0);
    EXPECT_EQ(line(6).substr(0, 2), " 1");
    release_song();

    draw("S.MID", SmfBuilder().format(0).track({delta(0), track_name("longer than 28 bytes"), delta(0), end_of_track()}).bytes());
    EXPECT_FALSE(play_key(KEY_T));
    EXPECT_EQ(screen_state.track_page, 0);
}

// play_song on drive A through the MPU-PC98, whose output queues stay
// allocated until the program ends.
class PlayedScreenTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_FALSE(temp.path.empty());
        dosfs_map_drive(*m.dos, 0, temp.path);
        settings_reset();
        filer_reset();
        shown_values_reset();
    }
    std::string put(const std::string& name, const Bytes& bytes) {
        EXPECT_TRUE(write_host_file(temp.path + "/" + name, bytes));
        return "A:\\" + name;
    }
    std::string line(int row) {
        std::string s = sim_screen_text_at(m, 31, row, 50);
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
    TempFolder temp;
};

// The whole play loop: the values the SMF engine meets while the song plays
// reach the screen, and the CH column fills in as the tracks play.
TEST_F(PlayedScreenTest, PlayedSmfUpdatesTheScreen) {
    fit_card(m, MidiCard::Smpu, false);
    midi_out_reset();
    ASSERT_EQ(parse_option("-MPU"), 0);
    ASSERT_EQ(midi_open_interfaces(), 0);
    read_clock_flag();
    m.time_limit = time_from_us(60'000'000);
    const std::string path =
        put("PLAY.MID", SmfBuilder().format(1).division(96)
                            .track({delta(0), track_name("Played"), delta(0), tempo(600'000), delta(0),
                                    time_signature(3, 3), delta(0), key_signature(-3, 1), delta(96),
                                    end_of_track()})
                            .track({delta(0), track_name("Lead"), delta(10), note_on(2, 60, 100), delta(40),
                                    note_off(2, 60), delta(0), end_of_track()})
                            .track({delta(0), end_of_track()})
                            .bytes());
    EXPECT_EQ(play_song(path.c_str()), PLAY_ENDED);
    EXPECT_EQ(sim_screen_line(m, 2), "TITLE  Played");
    EXPECT_EQ(sim_screen_text_at(m, 12, 6, 3), "100");
    EXPECT_EQ(sim_screen_text_at(m, 12, 8, 3), " Cm");
    EXPECT_EQ(sim_screen_text_at(m, 12, 9, 3), "3/8");
    EXPECT_EQ(line(6), " 1 -- --- ---");
    EXPECT_EQ(line(7), " 2  3 --- --- Lead");
    EXPECT_EQ(line(8), " 3 -- --- ---");
    EXPECT_EQ(get_vector(VECTOR_TIMER), bios_timer_handler);
}

}  // namespace
