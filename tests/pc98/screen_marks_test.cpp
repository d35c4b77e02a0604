// Screen memory marks what was written, so the terminal draws only the rows
// that changed: every console operation marks at least the rows whose text
// or graphics it changed (a mark too many costs a row redrawn; one too few
// leaves the terminal showing something else than the machine).
#include <cstring>
#include <functional>
#include <vector>

#include "platform/console.h"
#include "platform/platform.h"
#include "sim_fixture.h"

namespace {

struct MarkCase {
    const char* what;
    std::function<void()> setup;  // unmarked
    std::function<void()> op;
};

class ScreenMarksTest : public SimTest {
protected:
    uint32_t changed_text_rows(const std::vector<TextCell>& before) {
        uint32_t rows = 0;
        for (int r = 0; r < TEXT_ROWS; ++r) {
            if (std::memcmp(&before[r * TEXT_COLUMNS], &m.vram[r * TEXT_COLUMNS], sizeof(TextCell) * TEXT_COLUMNS)) {
                rows |= 1u << r;
            }
        }
        return rows;
    }
    uint32_t changed_gfx_rows(const std::vector<uint8_t>& before) {
        uint32_t rows = 0;
        for (int y = 0; y < GFX_HEIGHT; ++y) {
            if (std::memcmp(&before[y * GFX_WIDTH], &m.gfx[y * GFX_WIDTH], GFX_WIDTH)) rows |= 1u << (y / 16);
        }
        return rows;
    }
};

TEST_F(ScreenMarksTest, EveryConsoleOperationMarksWhatItChanged) {
    const MarkCase cases[] = {
        {"text at a position", [] {}, [] { con_puts("\x1b[5;10Hhello"); }},
        {"a double-byte character over the window's edge", [] { con_window(1, 3, 41, 6); },
         [] { con_puts("\x1b[1;41H\x88\x9f"); }},
        {"a write over half of a double-byte character", [] { con_puts("\x1b[8;20H\x88\x9f"); },
         [] { con_puts("\x1b[8;21Hx"); }},
        {"scrolling at the window's bottom", [] { con_window(1, 10, 80, 14); con_puts("\x1b[1;1Htop\x1b[5;1Hbottom"); },
         [] { con_puts("\x1b[5;1H\n\n"); }},
        {"insert and delete line", [] { con_puts("\x1b[3;1Hthree\x1b[4;1Hfour"); },
         [] { con_puts("\x1b[3;1H"); con_insert_line(); con_goto(1, 6); con_delete_line(); }},
        {"erase to the end of the line", [] { con_puts("\x1b[20;1Hsome text"); }, [] { con_puts("\x1b[20;3H\x1b[K"); }},
        {"clear", [] { con_puts("\x1b[12;1Hx\x1b[25;80Hy"); }, [] { con_clear(); }},
        {"a box on the graphics plane", [] {}, [] { gfx_fill_box(5, 10, 30, 200, 70); }},
        {"a box given corner to corner backwards", [] {}, [] { gfx_fill_box(3, 639, 399, 600, 380); }},
        {"graphics cleared", [] { gfx_fill_box(4, 0, 100, 639, 120); }, [] { gfx_clear(); }},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.what);
        m.power_on(false);
        con_reset();
        gfx_start();
        c.setup();
        std::vector<TextCell> text(m.vram, m.vram + TEXT_COLUMNS * TEXT_ROWS);
        std::vector<uint8_t> gfx(m.gfx, m.gfx + GFX_WIDTH * GFX_HEIGHT);
        m.text_rows_written = m.gfx_rows_written = 0;
        const uint64_t writes = m.screen_writes;
        c.op();
        const uint32_t text_changed = changed_text_rows(text);
        const uint32_t gfx_changed = changed_gfx_rows(gfx);
        EXPECT_NE(text_changed | gfx_changed, 0u) << "the case changes nothing";
        EXPECT_EQ(text_changed & ~m.text_rows_written, 0u);
        EXPECT_EQ(gfx_changed & ~m.gfx_rows_written, 0u);
        EXPECT_GT(m.screen_writes, writes);
    }
}

// What the play loop does while nothing changes (reading the screen,
// placing the cursor where it already is) counts as no write.
TEST_F(ScreenMarksTest, NothingWrittenNothingCounted) {
    con_reset();
    con_puts("\x1b[3;3Hx");
    const uint64_t writes = m.screen_writes;
    con_goto(4, 3);
    con_goto(4, 3);
    (void)text_vram()[0];
    EXPECT_LE(m.screen_writes, writes + 1);
    const uint64_t settled = m.screen_writes;
    con_goto(4, 3);
    EXPECT_EQ(m.screen_writes, settled);
}

}  // namespace
