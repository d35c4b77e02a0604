// The song argument: extension completion in its fixed order, the lone "*"
// pattern, the directory run and the repeat with "-R", on the sim machine
// over a temporary drive A.
#include "app/resolve.h"

#include <filesystem>
#include <string>
#include <vector>

#include "app/play_song.h"
#include "app/settings.h"
#include "engine/timer.h"
#include "machine_access.h"
#include "midi_out/midi_open.h"
#include "midi_out/midi_out.h"
#include "pc98/dos/dos_fs.h"
#include "song_drive_fixture.h"
#include "song_writer.h"

namespace {

class ResolveTest : public SongDriveTest {
protected:
    void SetUp() override {
        SongDriveTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(open_player({"-MPU", "-N"}));
        // Each song plays one note whose key names it; record the keys.
        set_midi_tap(m, MidiTap{this, [](void* ctx, MidiLine, uint8_t byte, MachineTime) {
                                     auto* t = static_cast<ResolveTest*>(ctx);
                                     if (t->last == 0x90) t->keys.push_back(byte);
                                     t->last = byte;
                                 }});
        m.time_limit = time_from_us(120'000'000);
    }
    void put_song(const std::string& name, uint8_t key) {
        std::filesystem::create_directories(std::filesystem::path(dir + "/" + name).parent_path());
        ASSERT_TRUE(write_host_file(dir + "/" + name,
                                    SmfBuilder().format(0).division(96)
                                        .track({delta(0), note_on(0, key, 100), delta(0), end_of_track()})
                                        .bytes()));
    }
    void put_file(const std::string& name) { ASSERT_TRUE(write_host_file(dir + "/" + name, Bytes(2'000, 'x'))); }

    std::string resolve(const char* argument, bool* is_pattern) {
        char name[80];
        resolve_song_argument(argument, name, is_pattern);
        return name;
    }

    std::vector<uint8_t> keys;
    uint8_t last = 0;
};

TEST_F(ResolveTest, CompletesABareNameInTheFixedOrder) {
    put_song("SONG.MID", 1);
    put_song("SONG.RCP", 2);
    put_song("ONLY.STD", 3);
    std::filesystem::create_directory(dir + "/DIRED.RCP");
    put_song("DIRED.MID", 4);
    put_song("SONG.G36", 5);  // after the older kinds
    put_song("NEW.G18", 6);
    put_song("NEW.G36", 7);
    put_song("OLD.G18", 8);
    struct Case { const char* argument; const char* name; bool pattern; };
    const Case cases[] = {
        {"SONG", "SONG.RCP", false},
        {"A:\\ONLY", "A:\\ONLY.STD", false},
        {"dired", "dired.MID", false},         // a directory named DIRED.RCP is passed over
        {"NONE", "NONE", false},               // not found: as written
        {"*.RCP", "*.RCP", false},             // has an extension: as written
        {"A:\\MUSIC\\*", "A:\\MUSIC\\*.*", true},
        {"*", "*.*", true},
        {"SONG.MID", "SONG.MID", false},
        {"NEW", "NEW.G36", false},
        {"OLD", "OLD.G18", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        bool is_pattern = !c.pattern;
        EXPECT_EQ(resolve(c.argument, &is_pattern), c.name);
        EXPECT_EQ(is_pattern, c.pattern);
    }
}

TEST_F(ResolveTest, ShiftJisTrailByteIsNoSeparator) {
    // "ソ" is 83 5C: the 5C is not a directory separator, so "ソ" is the name.
    put_song("ソ.MID", 5);  // the host name is UTF-8
    bool is_pattern = true;
    EXPECT_EQ(resolve("\x83\x5C", &is_pattern), "\x83\x5C.MID");
    EXPECT_FALSE(is_pattern);
}

TEST_F(ResolveTest, ArgumentTooLongForAPathGivesNoName) {
    const std::string long_name(90, 'A');
    bool is_pattern = true;
    EXPECT_EQ(resolve(long_name.c_str(), &is_pattern), "");
    EXPECT_EQ(play_song(""), PLAY_NO_FILE);
}

TEST_F(ResolveTest, DirectoryRunPlaysEverySongInDirectoryOrder) {
    put_song("MUSIC/B.MID", 2);
    put_song("MUSIC/A.RCP.MID", 9);  // not an 8.3 name: an alias with its own extension
    put_song("MUSIC/C.STD", 3);
    put_song("MUSIC/A.MFF", 1);
    put_song("MUSIC/D.G36", 4);
    put_song("MUSIC/E.G18", 5);
    put_file("MUSIC/README.TXT");
    std::filesystem::create_directory(dir + "/MUSIC/SUB.MID");
    put_song("MUSIC/SUB.MID/D.MID", 7);
    EXPECT_EQ(run_song_argument("A:\\MUSIC\\*"), PLAY_ENDED);
    // A.MFF, A~1.MID (the alias), B.MID, C.STD, D.G36, E.G18: the subdirectory and the text file are skipped.
    EXPECT_EQ(keys, (std::vector<uint8_t>{1, 9, 2, 3, 4, 5}));
}

TEST_F(ResolveTest, DirectoryRunStopsAtTheFirstFailure) {
    put_song("A.MID", 1);
    put_file("B.MID");
    put_song("C.MID", 3);
    EXPECT_EQ(play_matching_songs("*.*"), PLAY_KIND);
    EXPECT_EQ(keys, (std::vector<uint8_t>{1}));
}

TEST_F(ResolveTest, PatternWithoutSongsGivesTwo) {
    put_file("README.TXT");
    EXPECT_EQ(run_song_argument("*"), PLAY_NO_FILE);
    std::filesystem::create_directory(dir + "/EMPTY");
    EXPECT_EQ(run_song_argument("A:\\EMPTY\\*"), PLAY_NO_FILE);
}

TEST_F(ResolveTest, RepeatPlaysAgainUntilEsc) {
    put_song("SONG.MID", 1);
    put_song("SONG2.MID", 2);
    settings.repeat_play = 1;
    m.press_key_at_us(time_to_us(m.now()) + 500'000, 0x001B);
    EXPECT_EQ(run_song_argument("SONG"), PLAY_ESC);
    EXPECT_GT(keys.size(), 3u);
    keys.clear();
    settings.stopped_by_esc = 0;
    m.press_key_at_us(time_to_us(m.now()) + 500'000, 0x001B);
    EXPECT_EQ(run_song_argument("*"), PLAY_ESC);
    ASSERT_GT(keys.size(), 3u);
    EXPECT_EQ(keys[0], 1);
    EXPECT_EQ(keys[1], 2);
    EXPECT_EQ(keys[2], 1);
}

TEST_F(ResolveTest, MissingSongGivesTwo) { EXPECT_EQ(run_song_argument("NOSUCH"), PLAY_NO_FILE); }

}  // namespace
