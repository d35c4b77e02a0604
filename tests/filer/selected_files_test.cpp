// The play list shown over the play screen's track list.
#include "filer/selected_files.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "sim/sim_screen.h"
#include "sim_fixture.h"

namespace {

class SelectedFilesTest : public SimTest {
protected:
    void TearDown() override {
        free_play_list();
        EXPECT_EQ(m.heap_used, 0u);
        SimTest::TearDown();
    }

    // A play list of n names "SONGnn.MID" ("SONG06" without extension),
    // built from marked entries as the filer builds it.
    void make_list(int n) {
        FilerEntry entries[64] = {};
        for (int i = 0; i < n; i++) {
            std::snprintf(entries[i].name, sizeof entries[i].name, i == 6 ? "SONG%02d" : "SONG%02d.MID", i);
            entries[i].kind = ENTRY_MARKED;
            entries[i].next = i + 1 < n ? &entries[i + 1] : nullptr;
        }
        filer_list = n ? entries : nullptr;
        ASSERT_EQ(build_play_list(), 0);
        filer_list = nullptr;
    }

    std::string at(int column, int row, int length) { return sim_screen_text_at(m, 32 + column, 5 + row, length); }
    char colour(int column, int row) {
        return sim_screen_attributes(m)[static_cast<size_t>((4 + row) * 81 + 31 + column)];
    }
};

TEST_F(SelectedFilesTest, OneSongShowsInYellowUnderTheHeading) {
    make_list(1);
    con_window(1, 1, 80, 25);
    for (int i = 0; i < 25; i++) con_puts("################################################################################");
    EXPECT_EQ(show_selected_files(1, "SONG00.MID"), -1);
    std::string stars(48, '*');
    EXPECT_EQ(at(1, 1, 48), stars);
    EXPECT_EQ(at(1, 2, 48), "**              選択ファイル一覧              **");
    EXPECT_EQ(at(1, 3, 48), stars);
    EXPECT_EQ(at(1, 5, 16), "  SONG00  .MID  ");
    EXPECT_EQ(colour(3, 5), '6');
    EXPECT_EQ(colour(11, 5), '6');
    EXPECT_EQ(at(1, 6, 48), std::string(48, ' '));  // the window was cleared
    EXPECT_EQ(sim_screen_text_at(m, 32, 6, 1), "#");  // and nothing outside it
    EXPECT_EQ(sim_screen_text_at(m, 1, 24, 80), std::string(80, '#'));
    // The full-screen window and white are back.
    con_goto(1, 25);
    con_puts("x");
    EXPECT_EQ(sim_screen_text_at(m, 1, 25, 1), "x");
    EXPECT_EQ(sim_screen_attributes(m)[24 * 81], '7');
}

TEST_F(SelectedFilesTest, NamesFillColumnsOfFourteen) {
    make_list(15);
    EXPECT_EQ(show_selected_files(1, "SONG03.MID"), -1);
    EXPECT_EQ(at(3, 5 + 13, 12), "SONG13  .MID");
    EXPECT_EQ(at(19, 5, 12), "SONG14  .MID");  // the fifteenth tops column 2
    EXPECT_EQ(at(3, 11, 12), "SONG06      ");  // no extension
    EXPECT_EQ(colour(3, 5 + 3), '6');
    EXPECT_EQ(colour(3, 5 + 2), '7');
    EXPECT_EQ(colour(19, 5), '7');
}

TEST_F(SelectedFilesTest, FortyThreeNamesShowFortyTwoThenTheRest) {
    make_list(43);
    EXPECT_EQ(show_selected_files(1, "NONE"), 0);
    EXPECT_EQ(at(35, 5 + 13, 12), "SONG41  .MID");
    EXPECT_EQ(show_selected_files(0, "NONE"), -1);
    EXPECT_EQ(at(3, 5, 12), "SONG42  .MID");
    EXPECT_EQ(at(3, 6, 12), "            ");
    EXPECT_EQ(show_selected_files(1, "NONE"), 0);  // restart: the first page again
    EXPECT_EQ(at(3, 5, 12), "SONG00  .MID");
    free_play_list();
    EXPECT_EQ(show_selected_files(0, "NONE"), -1);  // no stale position
}

}  // namespace
