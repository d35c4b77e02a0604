// Directory scan, song titles and the play list, on a temporary drive A.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "filer/filer_list.h"
#include "platform/platform.h"
#include "song/song_file_fixture.h"

namespace {

std::string title_of(const char* t) { return std::string(t, FILER_TITLE_SIZE); }

std::string padded(const std::string& s) { return s + std::string(FILER_TITLE_SIZE - s.size(), ' '); }

// The names and kinds of the filer list, checking the back links on the way.
std::vector<std::string> listed() {
    std::vector<std::string> out;
    const FilerEntry* prev = nullptr;
    for (const FilerEntry* e = filer_list; e; e = e->next) {
        EXPECT_EQ(e->previous, prev) << e->name;
        out.push_back(std::string(e->kind == ENTRY_DIR ? "d:" : "s:") + e->name);
        prev = e;
    }
    return out;
}

class FilerListTest : public SongFileTest {
protected:
    void TearDown() override {
        free_directory_list();
        free_play_list();
        release_filer_memory();
        SongFileTest::TearDown();
    }

    std::string smf_title(std::initializer_list<SmfItem> first_track) {
        put("T.MID", SmfBuilder().track(first_track).bytes());
        char title[FILER_TITLE_SIZE];
        read_smf_title("A:\\T.MID", title);
        return title_of(title);
    }
};

TEST_F(FilerListTest, SmfTitleComesFromLeadingTrackName) {
    std::string seventy(70, 'x');
    for (int i = 0; i < 70; i++) seventy[i] = static_cast<char>('A' + i % 26);
    // "ア" (83 41) repeated: byte 64 is the first half of the 33rd character.
    std::string kana_cut = "x";
    for (int i = 0; i < 35; i++) kana_cut += "\x83\x41";
    // "ン" (83 93) x 32: the character ends exactly at byte 64, whose second
    // half lies in the lead-byte range and must stay.
    std::string kana_whole;
    for (int i = 0; i < 35; i++) kana_whole += "\x83\x93";

    EXPECT_EQ(smf_title({delta(0), tempo(500000), delta(0), track_name("SONG"), delta(0), end_of_track()}),
              padded("SONG"));
    EXPECT_EQ(smf_title({delta(0), tempo(500000), delta(10), track_name("LATE"), delta(0), end_of_track()}),
              padded(""));
    EXPECT_EQ(smf_title({delta(0), note_on(0, 60, 1), delta(0), track_name("AFTER"), end_of_track()}),
              padded(""));
    EXPECT_EQ(smf_title({delta(0), text(std::string(200, 't')), delta(0), track_name("LONGSKIP")}),
              padded("LONGSKIP"));
    EXPECT_EQ(smf_title({delta(0), track_name(seventy)}), seventy.substr(0, 64));
    EXPECT_EQ(smf_title({delta(0), track_name(kana_cut)}), kana_cut.substr(0, 63) + " ");
    EXPECT_EQ(smf_title({delta(0), track_name(kana_whole)}), kana_whole.substr(0, 64));
    // A name cut short by the end of the file keeps what is there.
    put("CUT.MID", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, 9,
                         0, 0xFF, 3, 10, 'A', 'B'});
    char title[FILER_TITLE_SIZE];
    read_smf_title("A:\\CUT.MID", title);
    EXPECT_EQ(title_of(title), padded("AB"));
    read_smf_title("A:\\NONE.MID", title);
    EXPECT_EQ(title_of(title), padded(""));
}

TEST_F(FilerListTest, RcpTitleIsHeaderBytes32To95) {
    char title[FILER_TITLE_SIZE];
    put("A.RCP", RcpBuilder().title("MY SONG").bytes());
    read_rcp_title("A:\\A.RCP", title);
    EXPECT_EQ(title_of(title), padded("MY SONG"));

    std::string cut = "abc";
    while (cut.size() < 63) cut += "\x83\x41";  // 3 + 30 pairs = 63 bytes
    cut += "\x83";
    put("B.RCP", RcpBuilder().title(cut).bytes());
    read_rcp_title("A:\\B.RCP", title);
    EXPECT_EQ(title_of(title), cut.substr(0, 63) + " ");

    // Too short or missing: blanks where the bytes are missing.
    Bytes shorter(40, 'Z');
    put("C.RCP", shorter);
    read_rcp_title("A:\\C.RCP", title);
    EXPECT_EQ(title_of(title), padded("ZZZZZZZZ"));
    std::memset(title, 'q', sizeof title);
    read_rcp_title("A:\\NONE.RCP", title);
    EXPECT_EQ(title_of(title), padded(""));
}

TEST_F(FilerListTest, ScanListsDirectoriesThenSongsByExtension) {
    Bytes smf = SmfBuilder().track({delta(0), track_name("SMF NAME")}).bytes();
    Bytes rcp = RcpBuilder().title("RCP NAME").bytes();
    std::filesystem::create_directory(dir + "/ZDIR");
    std::filesystem::create_directory(dir + "/ADIR");
    std::filesystem::create_directory(dir + "/X.MID");  // a folder, whatever its name
    put("B.MID", smf);
    put("C.R36", smf);   // Recomposer rule whatever the bytes
    put("D.MFF", rcp);   // SMF rule whatever the bytes
    put("E.RCP", rcp);
    put("F.STD", smf);
    put("G.TXT", smf);
    put("H", smf);
    put("I.MI", smf);
    put("J.G36", RcpBuilder().rcp3().title(std::string(60, 'J') + "LONGER THAN 64").bytes());
    put("K.G18", RcpBuilder().rcp3().title("K NAME").bytes());
    ASSERT_EQ(scan_directory(), 0);
    EXPECT_EQ(listed(), (std::vector<std::string>{"d:ADIR", "d:X.MID", "d:ZDIR", "s:B.MID", "s:C.R36", "s:D.MFF",
                                                  "s:E.RCP", "s:F.STD", "s:J.G36", "s:K.G18"}));
    const FilerEntry* e = filer_list->next->next->next;
    EXPECT_EQ(title_of(e->title), padded("SMF NAME"));
    // The SMF bytes from byte 32 to the end of the file, then blanks.
    EXPECT_EQ(title_of(e->next->title), padded(std::string(smf.begin() + 32, smf.end())));
    EXPECT_EQ(title_of(e->next->next->title), padded(""));
    EXPECT_EQ(title_of(e->next->next->next->title), padded("RCP NAME"));
    const FilerEntry* j = e->next->next->next->next->next;
    EXPECT_EQ(title_of(j->title), std::string(60, 'J') + "LONG");  // as much of it as the list holds
    EXPECT_EQ(title_of(j->next->title), padded("K NAME"));
    free_directory_list();
    EXPECT_EQ(filer_list, nullptr);
    EXPECT_EQ(m.heap_used, 0u);
}

TEST_F(FilerListTest, EmptySubdirectoryListsDotEntries) {
    ASSERT_EQ(scan_directory(), 0);
    EXPECT_EQ(filer_list, nullptr);  // the root has no "." or ".."
    std::filesystem::create_directory(dir + "/SUB");
    ASSERT_EQ(dos_chdir("SUB"), DOS_OK);
    ASSERT_EQ(scan_directory(), 0);
    EXPECT_EQ(listed(), (std::vector<std::string>{"d:.", "d:.."}));
}

TEST_F(FilerListTest, SongsOnlyListStartsWithFirstSong) {
    put("X.MID", Bytes{});
    put("Y.RCP", Bytes{});
    ASSERT_EQ(scan_directory(), 0);
    EXPECT_EQ(listed(), (std::vector<std::string>{"s:X.MID", "s:Y.RCP"}));
}

TEST_F(FilerListTest, PlayListTakesMarkedEntriesInOrder) {
    for (const char* n : {"A.MID", "B.MID", "C.MID", "D.MID"}) put(n, Bytes{});
    ASSERT_EQ(scan_directory(), 0);
    filer_list->next->kind = ENTRY_MARKED;                // B
    filer_list->next->next->next->kind = ENTRY_MARKED;    // D
    ASSERT_EQ(build_play_list(), 0);
    std::vector<std::string> names;
    for (const PlayListEntry* p = play_list; p; p = p->next) names.push_back(p->name);
    EXPECT_EQ(names, (std::vector<std::string>{"B.MID", "D.MID"}));
    free_play_list();
    EXPECT_EQ(play_list, nullptr);
}

TEST_F(FilerListTest, OutOfMemoryStopsScanAndPlayList) {
    for (const char* n : {"A.MID", "B.MID", "C.MID"}) put(n, Bytes{});
    m.heap_limit = 2 * sizeof(FilerEntry);
    EXPECT_EQ(scan_directory(), -1);
    EXPECT_EQ(listed(), (std::vector<std::string>{"s:A.MID", "s:B.MID"}));
    for (FilerEntry* e = filer_list; e; e = e->next) e->kind = ENTRY_MARKED;
    EXPECT_EQ(build_play_list(), -1);
    m.heap_limit = 0;
}

TEST_F(FilerListTest, ReserveBlockIsTakenOnceAndReleasedOnce) {
    reserve_filer_memory();
    reserve_filer_memory();
    EXPECT_EQ(m.heap_used, FILER_RESERVE_SIZE);
    release_filer_memory();
    release_filer_memory();
    EXPECT_FALSE(filer_memory_reserved());
    EXPECT_EQ(m.heap_used, 0u);
}

}  // namespace
