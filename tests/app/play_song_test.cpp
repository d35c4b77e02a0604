// play_song on the sim machine: a song file from drive A played through the
// MPU-PC98, with the module resets before it, the sound-off set after it,
// the keys of the play loop and the results of failed loads.
#include "app/play_song.h"

#include <string>
#include <vector>

#include "app/settings.h"
#include "config/config.h"
#include "engine/smf_engine.h"
#include "engine/timer.h"
#include "filer/filer.h"
#include "key_codes.h"
#include "machine_access.h"
#include "midi_out/midi_open.h"
#include "midi_out/midi_out.h"
#include "pc98/dos/dos_fs.h"
#include "screen/play_screen.h"
#include "sinks/midi_parser.h"
#include "song/playback_state.h"
#include "song/song.h"
#include "song_drive_fixture.h"
#include "song_writer.h"

namespace {

struct Message {
    double us;
    Bytes bytes;
};

// Division 96 at 120 beats per minute: 12,798 timer counts per tick.
constexpr double TICK_US = 12'798 / 2.4576;

const Bytes GM_ON = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
const Bytes MT32_RESET = {0xF0, 0x41, 0x10, 0x16, 0x12, 0x7F, 0x00, 0x00, 0x00, 0x01, 0xF7};
const Bytes GS_RESET = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};

class PlaySongTest : public SongDriveTest {
protected:
    void SetUp() override {
        SongDriveTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(open_player({"-MPU"}));
        midi_parser_init(parser, &PlaySongTest::on_message, this, 0);
        set_midi_tap(m, MidiTap{this, [](void* ctx, MidiLine, uint8_t byte, MachineTime at) {
                                     midi_parser_put(static_cast<PlaySongTest*>(ctx)->parser, byte, at);
                                 }});
        m.time_limit = time_from_us(60'000'000);
    }
    void TearDown() override {
        EXPECT_EQ(get_vector(VECTOR_TIMER), bios_timer_handler) << "timer vector not given back";
        EXPECT_TRUE(timer_interrupt_masked(m)) << "timer interrupt left unmasked";
        SongDriveTest::TearDown();
    }

    static void on_message(void* ctx, const MidiMessage& msg) {
        static_cast<PlaySongTest*>(ctx)->messages.push_back(
            Message{static_cast<double>(time_to_us(msg.at)), Bytes(msg.bytes, msg.bytes + msg.length)});
    }

    std::string put(const std::string& name, const Bytes& bytes) {
        EXPECT_TRUE(write_host_file(dir + "/" + name, bytes));
        return "A:\\" + name;
    }

    // A note of one quarter (96 ticks) from tick 0.
    std::string put_one_note_song() {
        return put("NOTE.MID", SmfBuilder().format(0).division(96)
                                   .track({delta(0), note_on(0, 60, 100), delta(96), note_off(0, 60),
                                           delta(0), end_of_track()})
                                   .bytes());
    }

    // Messages of the song itself: neither resets nor the sound-off set.
    std::vector<Message> notes() const {
        std::vector<Message> out;
        for (const Message& msg : messages) {
            if ((msg.bytes[0] & 0xF0) == 0x90 || (msg.bytes[0] & 0xF0) == 0x80) out.push_back(msg);
        }
        return out;
    }

    // Index of the first message of a complete sound-off set from `from`, or -1.
    int find_sound_off(size_t from = 0) const {
        for (size_t i = from; i + 64 <= messages.size(); ++i) {
            bool all = true;
            for (int c = 0; c < 16 && all; ++c) {
                const uint8_t controllers[4] = {0x40, 0x42, 0x7B, 0x78};
                for (int k = 0; k < 4 && all; ++k) {
                    all = messages[i + c * 4 + k].bytes == Bytes{static_cast<uint8_t>(0xB0 | c), controllers[k], 0};
                }
            }
            if (all) return static_cast<int>(i);
        }
        return -1;
    }

    MidiParser parser;
    std::vector<Message> messages;
};

TEST_F(PlaySongTest, PlaysToTheEndWithResetsBeforeAndSoundOffAfter) {
    const double start_us = static_cast<double>(time_to_us(m.now()));
    EXPECT_EQ(play_song(put_one_note_song().c_str()), PLAY_ENDED);
    ASSERT_GE(messages.size(), 3u + 2 + 64);
    EXPECT_EQ(messages[0].bytes, GM_ON);
    EXPECT_EQ(messages[1].bytes, MT32_RESET);
    EXPECT_EQ(messages[2].bytes, GS_RESET);
    // 100 ms after the handler is installed, then 100 ms apart (each
    // message itself takes a few hundred microseconds on the line).
    EXPECT_NEAR(messages[0].us - start_us, 100'000, 1'000);
    EXPECT_NEAR(messages[1].us - messages[0].us, 100'000, 1'000);
    EXPECT_NEAR(messages[2].us - messages[1].us, 100'000, 1'000);
    EXPECT_EQ(messages[3].bytes, (Bytes{0x90, 60, 100}));
    EXPECT_NEAR(messages[3].us - messages[2].us, 100'000 + TICK_US, 1'500);
    EXPECT_EQ(messages[4].bytes, (Bytes{0x80, 60, 0}));
    EXPECT_NEAR(messages[4].us - messages[3].us, 96 * TICK_US, 100);
    EXPECT_EQ(find_sound_off(5), 5);
    EXPECT_EQ(messages.size(), 5u + 64);
}

TEST_F(PlaySongTest, NoResetsWithDashN) {
    settings.send_reset = 0;
    EXPECT_EQ(play_song(put_one_note_song().c_str()), PLAY_ENDED);
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0].bytes, (Bytes{0x90, 60, 100}));
    EXPECT_EQ(find_sound_off(), 2);
}

TEST_F(PlaySongTest, EscAndSpaceStopTheSong) {
    struct Case { uint16_t key; int result; };
    for (Case c : {Case{KEY_ESC, PLAY_ESC}, Case{KEY_SPACE, PLAY_ENDED}}) {
        SCOPED_TRACE(c.key);
        settings.stopped_by_esc = 0;
        messages.clear();
        m.press_key_at_us(time_to_us(m.now()) + 650'000, c.key);  // during the note
        EXPECT_EQ(play_song(put_one_note_song().c_str()), c.result);
        ASSERT_EQ(notes().size(), 1u);  // the note-off never came
        EXPECT_EQ(find_sound_off(), static_cast<int>(messages.size()) - 64);
    }
}

TEST_F(PlaySongTest, HomeClrPausesWithSoundOffAndResumesFromTheSameTick) {
    // The note sounds from about 405 ms to 905 ms after the start.
    const int64_t pause_us = time_to_us(m.now()) + 650'000;
    const double pause_length_us = 1'000'000;
    m.press_key_at_us(pause_us, KEY_HOME_CLR);
    m.press_key_at_us(pause_us + 1'000'000, KEY_HOME_CLR);
    EXPECT_EQ(play_song(put_one_note_song().c_str()), PLAY_ENDED);
    std::vector<Message> n = notes();
    ASSERT_EQ(n.size(), 2u);
    const int first = find_sound_off();
    ASSERT_GT(first, 0);
    EXPECT_NEAR(messages[first].us, static_cast<double>(pause_us), 1'000);
    EXPECT_GT(find_sound_off(first + 64), first) << "no sound-off at the end";
    // The note-off comes late by the pause, to within one tick.
    EXPECT_NEAR(n[1].us - n[0].us, 96 * TICK_US + pause_length_us, TICK_US);
    EXPECT_EQ(settings.paused, 0);
}

TEST_F(PlaySongTest, StoppedWhilePausedTheNextSongPlaysUnpaused) {
    m.press_key_at_us(time_to_us(m.now()) + 650'000, KEY_HOME_CLR);
    m.press_key_at_us(time_to_us(m.now()) + 800'000, KEY_SPACE);
    EXPECT_EQ(play_song(put_one_note_song().c_str()), PLAY_ENDED);
    messages.clear();
    EXPECT_EQ(play_song(put_one_note_song().c_str()), PLAY_ENDED);
    EXPECT_EQ(notes().size(), 2u);
}

TEST_F(PlaySongTest, LoadFailuresGiveTheirResultsAndTouchNothing) {
    struct Case { const char* name; Bytes bytes; int result; };
    const std::vector<Case> cases = {
        {"missing", {}, PLAY_NO_FILE},
        {"SHORT.MID", {'M', 'T', 'h', 'd'}, PLAY_READ},
        {"TEXT.MID", Bytes(2'000, 'x'), PLAY_KIND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = c.bytes.empty() ? "A:\\NONE.MID" : put(c.name, c.bytes);
        EXPECT_EQ(play_song(path.c_str()), c.result);
        EXPECT_TRUE(messages.empty());
    }
}

TEST_F(PlaySongTest, SongWithNothingToPlayEndsAtOnce) {
    struct Case { const char* name; Bytes bytes; };
    const std::vector<Case> cases = {
        // Padded: a file under 28 bytes is a read failure, whatever it holds.
        {"NOTRACK.MID", SmfBuilder().format(1).division(96).trailing(Bytes(16, 0)).bytes()},
        {"EMPTY.MID", SmfBuilder().format(1).division(96).track(Bytes{}).track(Bytes{}).bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        const MachineTime start = m.now();
        EXPECT_EQ(play_song(put(c.name, c.bytes).c_str()), PLAY_ENDED);
        EXPECT_LT(m.now() - start, time_from_us(450'000));  // 400 ms of resets, then the end
        EXPECT_EQ(find_sound_off(), 3);
    }
}

}  // namespace

namespace {

TEST_F(PlaySongTest, EscClosesTheCommandListFirstAndStopsTheSecondTime) {
    std::string song = put("LONG.MID", SmfBuilder().format(0).division(96)
                                           .track({delta(0), note_on(0, 60, 100), delta(960), note_off(0, 60),
                                                   delta(0), end_of_track()})
                                           .bytes());
    const int64_t t = time_to_us(m.now());
    m.press_key_at_us(t + 600'000, KEY_HELP);
    m.press_key_at_us(t + 700'000, KEY_ESC);  // closes the list
    m.press_key_at_us(t + 800'000, KEY_HELP);
    m.press_key_at_us(t + 900'000, KEY_SPACE);  // stops even with the list shown
    EXPECT_EQ(play_song(song.c_str()), PLAY_ENDED);
    EXPECT_EQ(screen_state.command_page, 1);

    const int64_t u = time_to_us(m.now());
    m.press_key_at_us(u + 600'000, KEY_HELP);
    m.press_key_at_us(u + 700'000, KEY_ESC);
    m.press_key_at_us(u + 800'000, KEY_ESC);
    EXPECT_EQ(play_song(song.c_str()), PLAY_ESC);
    EXPECT_EQ(screen_state.command_page, 0);
    // The note was cut by the stop, not played to its end.
    EXPECT_EQ(notes().size(), 2u);
}

TEST_F(PlaySongTest, FunctionKeysAndTheListRunTheirCommands) {
    static char f1[] = "first $$", shift_f3[] = "thirteenth", shift_f1[] = "eleventh";
    config.commands[0] = f1;
    config.commands[10] = shift_f1;
    config.commands[12] = shift_f3;
    std::string song = put("LONG.MID", SmfBuilder().format(0).division(96)
                                           .track({delta(0), note_on(0, 60, 100), delta(960), note_off(0, 60),
                                                   delta(0), end_of_track()})
                                           .bytes());
    const int64_t t = time_to_us(m.now());
    m.press_key_at_us(t + 600'000, KEY_F1);
    m.press_key_at_us(t + 650'000, KEY_SHIFT_F3);
    m.press_key_at_us(t + 700'000, KEY_HELP);     // plain page
    m.press_key_at_us(t + 750'000, KEY_ROLL_UP);  // SHIFT page, line 0
    m.press_key_at_us(t + 800'000, KEY_RETURN);   // SHIFT+f1
    m.press_key_at_us(t + 900'000, KEY_SPACE);
    EXPECT_EQ(play_song(song.c_str()), PLAY_ENDED);
    EXPECT_EQ(m.child_commands, (std::vector<std::string>{"first $", "thirteenth", "eleventh"}));
    config.commands[0] = config.commands[10] = config.commands[12] = nullptr;
}

// The keys that switch panels and the filer's repeat mode, each pressed once
// on a drawn screen in a given state: what it leaves, and that it does not
// stop the song. The play list is empty, so the selected-file list ends on
// its first page (selected_list 2).
TEST_F(PlaySongTest, PanelAndFilerKeysByState) {
    constexpr uint16_t KEY_F = 0x2066;
    struct Case {
        const char* what;
        uint8_t filer_mode, command_page, selected_list;
        uint16_t key;
        uint8_t want_command_page, want_selected_list, want_repeat;
    };
    const Case cases[] = {
        {"INS outside the filer", 0, 0, 0, KEY_INS, 0, 0, 0},
        {"INS in the filer", 1, 0, 0, KEY_INS, 0, 0, 1},
        {"F outside the filer", 0, 0, 0, KEY_F, 0, 0, 0},
        {"F opens the selected files", 1, 0, 0, KEY_F, 0, 2, 0},
        {"F closes them at their end", 1, 0, 2, KEY_F, 0, 0, 0},
        {"F under the command list", 1, 1, 0, KEY_F, 1, 0, 0},
        {"ESC closes the selected files", 1, 0, 2, KEY_ESC, 0, 0, 0},
        {"ESC uncovers the selected files", 1, 2, 1, KEY_ESC, 0, 2, 0},
        {"HELP uncovers the selected files", 1, 3, 1, KEY_HELP, 0, 2, 0},
        {"HELP over the selected files", 1, 0, 2, KEY_HELP, 1, 2, 0},
    };
    std::string song = put_one_note_song();
    ASSERT_EQ(load_song(song.c_str()), SONG_OK);
    clear_smf_info();
    scan_smf_text();
    smf_reset_playback();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        draw_play_screen(song.c_str());
        settings.filer_mode = c.filer_mode;
        settings.filer_repeat = 0;
        screen_state.command_page = c.command_page;
        screen_state.selected_list = c.selected_list;
        EXPECT_FALSE(play_key(c.key));
        EXPECT_EQ(screen_state.command_page, c.want_command_page);
        EXPECT_EQ(screen_state.selected_list, c.want_selected_list);
        EXPECT_EQ(settings.filer_repeat, c.want_repeat);
    }
    settings.filer_mode = 0;
    release_song();
}

TEST_F(PlaySongTest, EscDuringTheGsdTransferEndsTheRecomposerSongUnplayed) {
    put("SONG.GSD", Bytes(2673, 0x00));
    std::string song = put("SONG.RCP", RcpBuilder().timebase(48).tempo(120).gsd("SONG.GSD")
                                           .track({rcp_note(60, 48, 40, 100), rcp_end()})
                                           .bytes());
    m.press_key_at_us(time_to_us(m.now()) + 600'000, KEY_ESC);
    EXPECT_EQ(play_song(song.c_str()), PLAY_ESC);
    EXPECT_TRUE(notes().empty());
    EXPECT_EQ(find_sound_off(), -1);  // the song never started
}

}  // namespace
