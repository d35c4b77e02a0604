// The filer screen and its keys: cursor, pages, marks, directories, drives.
#include <filesystem>

#include "filer_fixture.h"
#include "platform/platform.h"

namespace {

using Keys = std::vector<uint16_t>;

TEST_F(FilerTest, FirstScreenShowsFrameListAndStatus) {
    std::filesystem::create_directory(dir + "/SUB");
    put("ONE.MID", SmfBuilder().track({delta(0), track_name("First song")}).bytes());
    // A control byte from a file is shown, never obeyed.
    put("TWO.RCP", RcpBuilder().title("Second\x1B[2Jsong").bytes());
    put("NOTE.TXT", Bytes{});
    // SPACE on a directory only moves on; on a song it marks it.
    ASSERT_EQ(run({KEY_SPACE, KEY_SPACE}), 0);
    std::string expected =
        " razevuzo98 & SMF MIDI Player  Ｑｕｅｌｐ Ver.0.83   by the QUELP authors\n"
        " DRIVE:A                          DIR:A:\\\n"
        "  FILE NAME                              SONG TITLE\n"
        " SUB            < DIR >\n"
        " ONE     .MID  First song\n"
        " TWO     .RCP  Second.[2Jsong\n";
    expected += std::string(18, '\n');
    expected += " MARK =   1       REPEAT MODE: OFF\n";
    EXPECT_EQ(sim_screen_text(m), expected);
    EXPECT_EQ(colour_at(0), '3');  // directory cyan
    EXPECT_EQ(colour_at(1), '6');  // marked yellow
    EXPECT_EQ(colour_at(2), 'c');  // cursor reversed cyan
    EXPECT_EQ(sim_screen_attribute(m, 2, 1) >> 5, 1);  // title line blue
    EXPECT_EQ(gfx_plane()[0], 1);
    EXPECT_EQ(gfx_plane()[20 * 640], 5);
    EXPECT_EQ(gfx_plane()[100 * 640 + 110], 2);
}

TEST_F(FilerTest, EmptyListSaysNoFiles) {
    ASSERT_EQ(run({KEY_DOWN, KEY_SPACE, KEY_RETURN, KEY_HOME_CLR}), 0);
    EXPECT_EQ(row(4), "               ファイルがありません");
    EXPECT_EQ(sim_screen_attributes(m)[3 * 81 + 15], '4');  // red
    EXPECT_EQ(row(25), " MARK =   0       REPEAT MODE: OFF");
}

struct PageCase {
    const char* name;
    int entries;
    Keys keys;
    const char* top;  // name field of list row 0
    int cursor_row;
};

TEST_F(FilerTest, CursorAndPageKeys) {
    const PageCase cases[] = {
        {"down moves the cursor", 25, {KEY_DOWN, KEY_DOWN}, "S00     .MID", 2},
        {"up at the first entry does nothing", 25, {KEY_UP}, "S00     .MID", 0},
        {"down at row 20 scrolls", 25, Keys(21, KEY_DOWN), "S01     .MID", 20},
        {"up at row 0 scrolls back", 25, [] { Keys k(21, KEY_DOWN); k.insert(k.end(), 21, KEY_UP); return k; }(),
         "S00     .MID", 0},
        {"down at the last entry does nothing", 3, Keys(5, KEY_DOWN), "S00     .MID", 2},
        {"roll up opens the entry below the page", 25, {KEY_ROLL_UP}, "S21     .MID", 0},
        {"roll up from row 5", 25, {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ROLL_UP}, "S21     .MID", 0},
        {"roll up with nothing below does nothing", 25, {KEY_ROLL_UP, KEY_ROLL_UP}, "S21     .MID", 0},
        {"roll up on a short list does nothing", 21, {KEY_DOWN, KEY_ROLL_UP}, "S00     .MID", 1},
        {"roll down on the first page does nothing", 25, {KEY_DOWN, KEY_ROLL_DOWN}, "S00     .MID", 1},
        {"roll down goes 21 entries up", 50, [] { Keys k(29, KEY_DOWN); k.push_back(KEY_ROLL_UP); k.push_back(KEY_ROLL_DOWN); return k; }(),
         "S09     .MID", 0},
        {"roll down stops at the first entry", 25, {KEY_ROLL_UP, KEY_ROLL_DOWN}, "S00     .MID", 0},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        put_songs(c.entries);
        ASSERT_EQ(run(c.keys), 0);
        EXPECT_EQ(name_at(0), c.top);
        EXPECT_EQ(filer.cursor_row, c.cursor_row);
        for (int r = 0; r < 21; r++) {
            if (name_at(r) == "            ") continue;
            EXPECT_EQ(colour_at(r), r == c.cursor_row ? 'c' : '7') << "row " << r;
        }
    }
}

TEST_F(FilerTest, ScrolledPageKeepsEntriesInOrder) {
    put_songs(25);
    ASSERT_EQ(run(Keys(23, KEY_DOWN)), 0);
    for (int r = 0; r < 21; r++) {
        char want[16];
        std::snprintf(want, sizeof want, "S%02d     .MID", r + 3);
        EXPECT_EQ(name_at(r), want) << "row " << r;
    }
}

TEST_F(FilerTest, HomeClrMarksAllThenUnmarksAll) {
    std::filesystem::create_directory(dir + "/SUB");
    put_songs(25);
    ASSERT_EQ(run({KEY_ROLL_UP, KEY_DOWN, KEY_HOME_CLR}), 0);
    EXPECT_EQ(row(25), " MARK =  25       REPEAT MODE: OFF");
    EXPECT_EQ(name_at(0), "S20     .MID");  // the page is redrawn from its top
    EXPECT_EQ(colour_at(0), '6');
    EXPECT_EQ(colour_at(1), 'c');
    EXPECT_EQ(colour_at(2), '6');

    filer_reset();
    ASSERT_EQ(run({KEY_HOME_CLR, KEY_SPACE, KEY_HOME_CLR}), 0);
    EXPECT_EQ(row(25), " MARK =   0       REPEAT MODE: OFF");
    EXPECT_EQ(colour_at(0), '3');
    EXPECT_EQ(colour_at(1), 'c');
    EXPECT_EQ(colour_at(2), '7');
}

TEST_F(FilerTest, SpaceOnAMarkedSongUnmarksIt) {
    put_songs(3);
    ASSERT_EQ(run({KEY_SPACE, KEY_UP, KEY_SPACE}), 0);
    EXPECT_EQ(row(25), " MARK =   0       REPEAT MODE: OFF");
    EXPECT_EQ(colour_at(0), '7');
    EXPECT_EQ(colour_at(1), 'c');
}

TEST_F(FilerTest, LongDirectoryIsCutOnTheDriveLine) {
    // "A:\" and five 8-letter folders: 47 characters, more than the 41
    // columns after "DIR:"; the row must not wrap into the headings.
    const std::string deep = "ABCDEFGH/IJKLMNOP/QRSTUVWX/YZABCDEF/GHIJKLMN";
    std::filesystem::create_directories(dir + "/" + deep);
    ASSERT_EQ(dos_chdir("A:\\ABCDEFGH\\IJKLMNOP\\QRSTUVWX\\YZABCDEF\\GHIJKLMN"), 0);
    ASSERT_EQ(run({}), 0);
    EXPECT_EQ(row(2), " DRIVE:A                          DIR:A:\\ABCDEFGH\\IJKLMNOP\\QRSTUVWX\\YZABCDEF\\GH");
    EXPECT_EQ(row(3), "  FILE NAME                              SONG TITLE");
    EXPECT_EQ(name_at(0), ".           ");
}

TEST_F(FilerTest, MarkCountWrapsAt256) {
    for (int i = 0; i < 300; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "M%03d.MID", i);
        put(name, Bytes{});
    }
    ASSERT_EQ(run({KEY_HOME_CLR}), 0);
    EXPECT_EQ(row(25), " MARK =  44       REPEAT MODE: OFF");
}

TEST_F(FilerTest, InsAndDelSwitchRepeat) {
    put_songs(1);
    ASSERT_EQ(run({KEY_INS}), 0);
    EXPECT_EQ(row(25), " MARK =   0       REPEAT MODE: ON");
    EXPECT_EQ(settings.filer_repeat, 1);
    ASSERT_EQ(run({KEY_DEL}), 0);
    EXPECT_EQ(row(25), " MARK =   0       REPEAT MODE: OFF");
}

TEST_F(FilerTest, ReturnAndBackspaceWalkDirectories) {
    std::filesystem::create_directories(dir + "/SUB/DEEP");
    put("SUB/IN.MID", Bytes{});
    put_songs(1);
    // Into SUB; "." with no marks does nothing.
    ASSERT_EQ(run({KEY_RETURN, KEY_RETURN}), 0);
    EXPECT_EQ(row(2), " DRIVE:A                          DIR:A:\\SUB");
    EXPECT_EQ(name_at(0), ".           ");
    EXPECT_EQ(name_at(1), "..          ");
    EXPECT_EQ(name_at(2), "DEEP        ");
    EXPECT_EQ(name_at(3), "IN      .MID");
    // ".." leads back up; BS from DEEP goes to SUB; BS at the root does nothing.
    ASSERT_EQ(run({KEY_DOWN, KEY_RETURN}), 0);
    EXPECT_EQ(row(2), " DRIVE:A                          DIR:A:\\");
    ASSERT_EQ(run({KEY_RETURN, KEY_DOWN, KEY_DOWN, KEY_RETURN, KEY_BS}), 0);
    EXPECT_EQ(row(2), " DRIVE:A                          DIR:A:\\SUB");
    ASSERT_EQ(run({KEY_BS, KEY_BS, KEY_BS}), 0);
    EXPECT_EQ(row(2), " DRIVE:A                          DIR:A:\\");
    EXPECT_EQ(name_at(0), "SUB         ");
}

class FilerDriveTest : public FilerTest {
protected:
    void SetUp() override {
        FilerTest::SetUp();
        second = dir + "-b";
        std::filesystem::create_directory(second);
        dosfs_map_drive(*m.dos, 1, second);
        write_host_file(second + "/ON_B.MID", Bytes{});
        put("ON_A.MID", Bytes{});
    }
    void TearDown() override {
        std::filesystem::remove_all(second);
        FilerTest::TearDown();
    }
    std::string second;
};

TEST_F(FilerDriveTest, DriveLettersChangeDrive) {
    ASSERT_EQ(run({'b'}), 0);
    EXPECT_EQ(row(2), " DRIVE:AB                         DIR:B:\\");
    EXPECT_EQ(sim_screen_attribute(m, 9, 2) & 0xE0, 0xE0);  // B white
    EXPECT_EQ(sim_screen_attribute(m, 8, 2) & 0xE0, 0x00);  // A black
    EXPECT_EQ(name_at(0), "ON_B    .MID");
    // The current drive's letter and letters past the last drive do nothing.
    ASSERT_EQ(run({'B', 'z', 'C'}), 0);
    EXPECT_EQ(name_at(0), "ON_B    .MID");
    ASSERT_EQ(run({'A'}), 0);
    EXPECT_EQ(name_at(0), "ON_A    .MID");
}

TEST_F(FilerDriveTest, CriticalErrorLeadsBackToPreviousDrive) {
    set_critical_error_handler(on_critical_error);
    std::filesystem::remove_all(second);  // drive B is no longer ready
    ASSERT_EQ(run({'B'}), 0);
    EXPECT_EQ(row(2), " DRIVE:AB                         DIR:A:\\");
    EXPECT_EQ(name_at(0), "ON_A    .MID");
    EXPECT_EQ(filer.critical_error, 0);
    set_critical_error_handler(nullptr);
}

TEST_F(FilerDriveTest, StartsInMidiDir) {
    std::filesystem::create_directory(second + "/SONGS");
    write_host_file(second + "/SONGS/IN.MID", Bytes{});
    const struct {
        const char* midi_dir;
        const char* dir_line;
    } cases[] = {
        {"B:\\SONGS\\", "DIR:B:\\SONGS"},
        {"b:\\SONGS", "DIR:B:\\SONGS"},
        {"B:\\", "DIR:B:\\"},
        {"B:\\MISSING", "DIR:B:\\"},
        {"Q:\\SONGS", "DIR:A:\\"},   // no such drive: nothing is done
        {"1:\\SONGS", "DIR:A:\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.midi_dir);
        ASSERT_EQ(dos_set_drive(0), 2);
        std::snprintf(config.midi_dir, sizeof config.midi_dir, "%s", c.midi_dir);
        dos_chdir("B:\\");
        ASSERT_EQ(run({}), 0);
        EXPECT_EQ(sim_screen_text_at(m, 35, 2, 46).substr(0, std::string(c.dir_line).size()), c.dir_line);
    }
}

TEST_F(FilerTest, OutOfMemoryEndsWithFour) {
    put_songs(3);
    m.heap_limit = FILER_RESERVE_SIZE + sizeof(FilerEntry);
    EXPECT_EQ(run({}), 4);
    m.heap_limit = 0;
}

}  // namespace
