// RETURN on a song: the marked songs (or the one under the cursor) played
// through the play loop in list order, once or over and over.
#include "app/play_song.h"
#include "engine/timer.h"
#include "filer_fixture.h"
#include "machine_access.h"
#include "midi_out/midi_open.h"
#include "midi_out/midi_out.h"
#include "sinks/midi_parser.h"

namespace {

class FilerPlayTest : public FilerTest {
protected:
    void SetUp() override {
        FilerTest::SetUp();
        midi_out_reset();
        fit_card(m, MidiCard::Smpu, false);
        ASSERT_EQ(parse_option("-MPU"), 0);
        ASSERT_EQ(midi_open_interfaces(), 0);
        queue_bytes = m.heap_used;
        read_clock_flag();
        midi_parser_init(parser, &FilerPlayTest::on_message, this, 0);
        set_midi_tap(m, MidiTap{this, [](void* ctx, MidiLine, uint8_t byte, MachineTime at) {
                                     midi_parser_put(static_cast<FilerPlayTest*>(ctx)->parser, byte, at);
                                 }});
    }

    void TearDown() override {
        midi_close_interfaces();
        // The output queues live until the program ends, past the close;
        // only what the filer and the songs took must be back.
        m.heap_used -= queue_bytes;
        FilerTest::TearDown();
    }

    static void on_message(void* ctx, const MidiMessage& msg) {
        if (msg.length == 3 && (msg.bytes[0] & 0xF0) == 0x90 && msg.bytes[2] != 0) {
            static_cast<FilerPlayTest*>(ctx)->played.push_back(msg.bytes[1]);
        }
    }

    // A song of one quarter note (about 0.5 s) of the given key.
    void put_song(const char* name, uint8_t key) {
        put(name, SmfBuilder().format(0).division(96)
                      .track({delta(0), note_on(0, key, 100), delta(96), note_off(0, key), delta(0), end_of_track()})
                      .bytes());
    }

    // Neither a Recomposer file nor an SMF (play_song result 5).
    static Bytes not_a_song() { return Bytes(600, 'x'); }

    uint64_t queue_bytes = 0;
    MidiParser parser;
    std::vector<int> played;  // keys of the notes played, in order
};

TEST_F(FilerPlayTest, ReturnWithoutMarksPlaysTheSongUnderTheCursor) {
    put_song("A.MID", 60);
    put_song("B.MID", 62);
    put_song("C.MID", 64);
    ASSERT_EQ(run({KEY_DOWN, KEY_RETURN}, 20'000'000), 0);
    EXPECT_EQ(played, (std::vector<int>{62}));
    // Back in the filer: a fresh list, no marks, the cursor on the first entry.
    EXPECT_EQ(row(1).substr(0, 11), " razevuzo98");
    EXPECT_EQ(row(25), " MARK =   0       REPEAT MODE: OFF");
    EXPECT_EQ(colour_at(0), 'c');
    EXPECT_EQ(colour_at(1), '7');
}

TEST_F(FilerPlayTest, ReturnWithMarksPlaysOnlyTheMarkedInListOrder) {
    put_song("A.MID", 60);
    put_song("B.MID", 62);
    put_song("C.MID", 64);
    put_song("D.MID", 65);
    // Mark C, then A (cursor moves on after each), RETURN on unmarked D.
    ASSERT_EQ(run({KEY_DOWN, KEY_DOWN, KEY_SPACE, KEY_UP, KEY_UP, KEY_UP, KEY_SPACE, KEY_DOWN, KEY_DOWN,
                   KEY_RETURN},
                  20'000'000),
              0);
    EXPECT_EQ(played, (std::vector<int>{60, 64}));
}

TEST_F(FilerPlayTest, UnplayableSongsAreSkipped) {
    put_song("A.MID", 60);
    put("BAD.MID", not_a_song());
    put_song("C.MID", 64);
    ASSERT_EQ(run({KEY_HOME_CLR, KEY_RETURN}, 20'000'000), 0);
    EXPECT_EQ(played, (std::vector<int>{60, 64}));
}

TEST_F(FilerPlayTest, RepeatPlaysTheListOverUntilEsc) {
    put_song("A.MID", 60);
    put_song("B.MID", 62);
    // ESC some songs in ends the run; a second ESC leaves the filer.
    int64_t start = time_to_us(m.now());
    m.press_key_at_us(start + 10'000, KEY_INS);
    m.press_key_at_us(start + 20'000, KEY_HOME_CLR);
    m.press_key_at_us(start + 30'000, KEY_RETURN);
    m.press_key_at_us(start + 4'300'000, KEY_ESC);
    m.press_key_at_us(start + 60'000'000, KEY_ESC);
    ASSERT_EQ(run_filer(play_song_from_filer), 0);
    ASSERT_GE(played.size(), 3u);
    for (size_t i = 0; i < played.size(); i++) EXPECT_EQ(played[i], i % 2 ? 62 : 60) << i;
    EXPECT_EQ(row(25), " MARK =   0       REPEAT MODE: ON");
}

TEST_F(FilerPlayTest, RepeatEndsWhenNoSongCanBePlayed) {
    put("BAD.MID", not_a_song());
    ASSERT_EQ(run({KEY_INS, KEY_RETURN}, 20'000'000), 0);
    EXPECT_TRUE(played.empty());
}

TEST_F(FilerPlayTest, ShortFileEndsTheProgramWithReadFailure) {
    put_song("A.MID", 60);
    put("B.MID", Bytes{'M', 'T', 'h', 'd', 0, 0});
    put_song("C.MID", 64);
    try {
        run({KEY_HOME_CLR, KEY_RETURN}, 20'000'000);
        ADD_FAILURE() << "the filer did not end the program";
    } catch (const SimExit& e) {
        EXPECT_EQ(e.code, PLAY_READ);
    }
    EXPECT_EQ(played, (std::vector<int>{60}));
}

}  // namespace
