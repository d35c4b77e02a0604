// The user command list: the page drawn cell for cell, the highlight and
// page moves of the keys, and the side panel cleared without touching the
// rest of the screen.
#include "screen/command_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "platform/console.h"
#include "sim/sim_screen.h"
#include "sim_fixture.h"

namespace {

class CommandListTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        config = ConfigData{};
    }
    void TearDown() override {
        config = ConfigData{};
        SimTest::TearDown();
    }

    // The 48 panel cells of a screen row as UTF-8, blanks kept.
    std::string panel_row(int row) { return sim_screen_text_at(m, 33, row, 48); }

    // The line (0-9) shown highlighted, -1 for none, -2 for more than one.
    int highlighted_line() {
        int found = -1;
        for (int i = 0; i < COMMAND_LINES; ++i) {
            const uint8_t a = sim_screen_attribute(m, 33, 12 + i);
            if (a == con_attribute_byte(ATTR_REVERSE | 3)) found = found == -1 ? i : -2;
        }
        return found;
    }
};

TEST_F(CommandListTest, ShiftPageCellForCell) {
    static char viewer[] = "DOC viewer";
    static char full[] = "123456789012345678901234567890123456";  // 36 bytes
    static char kanji[] = "\x83\x81\x83\x82";                        // "メモ"
    config.comments[10] = viewer;  // SHIFT+f1
    config.comments[12] = full;    // SHIFT+f3
    config.comments[19] = kanji;   // SHIFT+f10
    config.comments[0] = viewer;   // plain f1: not on this page
    con_goto(1, 13);
    con_puts("left side stays");

    uint8_t selected = 7;
    show_command_page(COMMAND_PAGE_SHIFT, 2, selected);
    EXPECT_EQ(selected, 2);

    const std::string stars(48, '*');
    const std::string blank(48, ' ');
    const std::vector<std::string> want = {
        stars,
        "**            ユーザー登録コマンド            **",
        stars,
        blank,
        "           SHIFT+[f･1] - SHIFT+[f･10]           ",
        blank,
        "SFT+[f･1 ] :DOC viewer                          ",
        "SFT+[f･2 ] :                                    ",
        "SFT+[f･3 ] :123456789012345678901234567890123456",
        "SFT+[f･4 ] :                                    ",
        "SFT+[f･5 ] :                                    ",
        "SFT+[f･6 ] :                                    ",
        "SFT+[f･7 ] :                                    ",
        "SFT+[f･8 ] :                                    ",
        "SFT+[f･9 ] :                                    ",
        "SFT+[f･10] :メモ                                ",
        blank,
        blank,
    };
    for (size_t r = 0; r < want.size(); ++r) {
        SCOPED_TRACE(r + 6);
        EXPECT_EQ(panel_row(static_cast<int>(r) + 6), want[r]);
    }
    EXPECT_EQ(highlighted_line(), 2);
    EXPECT_EQ(sim_screen_attribute(m, 80, 14), con_attribute_byte(ATTR_REVERSE | 3));
    EXPECT_EQ(sim_screen_attribute(m, 32, 14), con_attribute_byte(7));
    EXPECT_EQ(sim_screen_text_at(m, 1, 13, 15), "left side stays");

    // The full-screen window is back, in attribute 7.
    con_goto(1, 1);
    con_puts("X");
    EXPECT_EQ(sim_screen_text_at(m, 1, 1, 1), "X");
    EXPECT_EQ(sim_screen_attribute(m, 1, 1), con_attribute_byte(7));
}

TEST_F(CommandListTest, PageHeadingsAndKeyNames) {
    struct Case {
        int page;
        std::string heading;
        std::string first_line;
    };
    const Case cases[] = {
        {COMMAND_PAGE_PLAIN, "                [f･1] - [f･10]", "    [f･1 ] :"},
        {COMMAND_PAGE_CTRL, "            CTRL+[f･1] - CTRL+[f･10]", "CTL+[f･1 ] :"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        uint8_t selected = 0;
        show_command_page(c.page, 0, selected);
        EXPECT_EQ(sim_screen_line(m, 10), std::string(32, ' ') + c.heading);
        EXPECT_EQ(panel_row(12).substr(0, c.first_line.size()), c.first_line);
    }
}

// A TAB or ESC in a comment would move the cursor or start an escape
// sequence: it shows as '.', and the line keeps its 48 columns.
TEST_F(CommandListTest, ControlBytesInACommentShowAsDots) {
    static char odd[] = "a\tb\x1B[2Jc";
    config.comments[1] = odd;  // f2
    uint8_t selected = 0;
    show_command_page(COMMAND_PAGE_PLAIN, 0, selected);
    EXPECT_EQ(panel_row(13), "    [f･2 ] :a.b.[2Jc" + std::string(28, ' '));
    EXPECT_EQ(sim_screen_text_at(m, 33, 14, 12), "    [f･3 ] :");
}

TEST_F(CommandListTest, KeysMoveHighlightAndTurnPages) {
    enum Action { ARROW_DOWN, ARROW_UP, ROLL_UP, ROLL_DOWN, MOVE_DOWN, MOVE_UP };
    struct Case {
        const char* what;
        int page, line;  // shown before
        Action action;
        int want_page, want_line;
    };
    const Case cases[] = {
        {"down moves one line", 0, 3, ARROW_DOWN, 0, 4},
        {"up moves one line", 1, 5, ARROW_UP, 1, 4},
        {"up on line 0 of plain shows CTRL line 9", 0, 0, ARROW_UP, 2, 9},
        {"down on line 9 of CTRL shows plain line 0", 2, 9, ARROW_DOWN, 0, 0},
        {"down on line 9 of plain shows SHIFT line 0", 0, 9, ARROW_DOWN, 1, 0},
        {"roll up goes plain to SHIFT", 0, 6, ROLL_UP, 1, 0},
        {"roll up goes CTRL to plain", 2, 4, ROLL_UP, 0, 0},
        {"roll down goes plain to CTRL", 0, 4, ROLL_DOWN, 2, 0},
        {"roll down goes SHIFT to plain", 1, 2, ROLL_DOWN, 0, 0},
        {"highlight stays at the top", 1, 0, MOVE_UP, 1, 0},
        {"highlight stays at the bottom", 1, 9, MOVE_DOWN, 1, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t selected = 0;
        show_command_page(c.page, c.line, selected);
        uint8_t page = static_cast<uint8_t>(c.page + 1);
        switch (c.action) {
        case ARROW_DOWN: step_command_highlight(page, selected, COMMAND_DOWN); break;
        case ARROW_UP: step_command_highlight(page, selected, COMMAND_UP); break;
        case ROLL_UP: turn_command_page(page, selected, COMMAND_DOWN); break;
        case ROLL_DOWN: turn_command_page(page, selected, COMMAND_UP); break;
        case MOVE_DOWN: move_command_highlight(page, COMMAND_DOWN, selected); break;
        case MOVE_UP: move_command_highlight(page, COMMAND_UP, selected); break;
        }
        EXPECT_EQ(page, c.want_page + 1);
        EXPECT_EQ(selected, c.want_line);
        EXPECT_EQ(highlighted_line(), c.want_line);
        const char* names[] = {"    [f", "SFT+[f", "CTL+[f"};
        EXPECT_EQ(panel_row(12).substr(0, 6), names[c.want_page]);
    }
}

TEST_F(CommandListTest, ClearSidePanelBlanksOnlyThePanel) {
    for (int row = 1; row <= 25; ++row) {
        con_goto(1, row);
        con_puts(std::string(row == 25 ? 79 : 80, '#').c_str());
    }
    clear_side_panel();
    for (int row = 1; row <= 24; ++row) {
        SCOPED_TRACE(row);
        const bool in_panel = row >= 6 && row <= 23;
        EXPECT_EQ(sim_screen_text_at(m, 1, row, 32), std::string(32, '#'));
        EXPECT_EQ(sim_screen_text_at(m, 33, row, 48), std::string(48, in_panel ? ' ' : '#'));
    }
    con_goto(1, 1);
    con_puts("X");
    EXPECT_EQ(sim_screen_text_at(m, 1, 1, 2), "X#");
}

}  // namespace
