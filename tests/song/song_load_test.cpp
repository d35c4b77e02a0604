// The play loop's load order: the Recomposer reader first, the SMF reader
// only for a file that is plainly not a Recomposer file.
#include <gtest/gtest.h>

#include "song_file_fixture.h"

namespace {

using SongLoadTest = SongFileTest;

TEST_F(SongLoadTest, KindsAndFailureCodes) {
    // A complete SMF of 14 bytes: too short for the Recomposer signature, so
    // the read fails and the SMF reader is never tried.
    const Bytes tiny_smf = SmfBuilder().format(0).track_count(0).bytes();
    ASSERT_LT(tiny_smf.size(), 28u);
    Bytes text_file(300, 'x');
    const Bytes rcp = RcpBuilder().bytes();
    struct Case {
        const char* name;
        Bytes file;
        int result;
        int code;
    };
    const Case cases[] = {
        {"shorter than 28 bytes", tiny_smf, SONG_E_SHORT, 3},
        {"neither kind", text_file, SONG_E_KIND, 5},
        {"Recomposer file cut short", Bytes(rcp.begin(), rcp.begin() + 500),
         SONG_E_SHORT, 3},
        {"SMF cut short", SmfBuilder().track_count(3).track(Bytes(20, 0)).bytes(),
         SONG_E_SHORT, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = put("S.BIN", c.file);
        int r = load_song(path.c_str());
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(song_load_failure_code(r), c.code);
    }
    // A file the Recomposer reader refuses is an SMF from then on, loaded or not.
    song_is_smf = 0;
    EXPECT_EQ(load_song(put("N.BIN", text_file).c_str()), SONG_E_KIND);
    EXPECT_EQ(song_is_smf, 1);
    EXPECT_EQ(song_load_failure_code(load_song("A:\\MISSING.MID")), 2);
    m.heap_limit = 2;
    EXPECT_EQ(song_load_failure_code(load_song(put("M.RCP", RcpBuilder().bytes()).c_str())), 4);
    m.heap_limit = 0;

    ASSERT_EQ(load_song(put("A.MID", SmfBuilder().format(0).track({text("LONG ENOUGH"), end_of_track()}).bytes()).c_str()), SONG_OK);
    EXPECT_EQ(song_is_smf, 1);
    EXPECT_EQ(song_kind(), SONG_SMF0);
    ASSERT_EQ(load_song(put("B.R36", RcpBuilder().track_count_byte(36).bytes()).c_str()), SONG_OK);
    EXPECT_EQ(song_is_smf, 0);
    EXPECT_EQ(song_kind(), SONG_R36);
    // The 18 tracks of a Recomposer song after the 36 of another: nothing stale.
    ASSERT_EQ(load_song(put("C.RCP", RcpBuilder().bytes()).c_str()), SONG_OK);
    for (int t = 18; t < RCP_MAX_TRACKS; t++) EXPECT_EQ(rcp_header.tracks[t].events, nullptr) << t;
    EXPECT_EQ(m.heap_used, 18u * 4);
}

}  // namespace
