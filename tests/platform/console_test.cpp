// The console library on the sim machine: what con_puts and the line and
// window operations leave in text memory, where the cursor ends, what reaches
// the console stream, and the graphics-plane box fill.
#include <cctype>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/platform.h"
#include "sim/sim_screen.h"
#include "sim_fixture.h"

namespace {

struct Window {
    int left, top, right, bottom;
};

struct PutsCase {
    const char* name;
    Window window;
    const char* text;
    std::vector<std::string> rows;  // screen rows 1..n as sim_screen_line shows them
    int cursor_column, cursor_row;  // 1-based screen position afterwards
};

// Window (3, 2)-(10, 4): eight columns, three rows.
const Window SMALL{3, 2, 10, 4};
const Window WIDE{3, 2, 40, 4};

const PutsCase PUTS_CASES[] = {
    {"plain", SMALL, "AB", {"", "  AB"}, 5, 2},
    {"wraps past the right edge", SMALL, "ABCDEFGHIJ", {"", "  ABCDEFGH", "  IJ"}, 5, 3},
    {"filling the last column leaves the cursor there", SMALL, "ABCDEFGH", {"", "  ABCDEFGH", ""}, 10, 2},
    {"filling the bottom-right cell does not scroll", SMALL, "\n\nABCDEFGH",
     {"", "", "", "  ABCDEFGH", ""}, 10, 4},
    {"CR LF after a full row moves down once", SMALL, "ABCDEFGH\r\nX", {"", "  ABCDEFGH", "", "  X"}, 4, 4},
    {"scrolls past the bottom", SMALL, "1\r\n2\r\n3\r\n4",
     {"", "  2", "  3", "  4", ""}, 4, 4},
    {"wrap on the bottom row scrolls", SMALL, "\n\nABCDEFGHI", {"", "", "  ABCDEFGH", "  I"}, 4, 4},
    {"CR returns to the window's left edge", SMALL, "ABC\rX", {"", "  XBC"}, 4, 2},
    {"LF keeps the column", SMALL, "AB\nC", {"", "  AB", "    C"}, 6, 3},
    {"BS steps back without erasing", SMALL, "ABC\b\bX", {"", "  AXC"}, 5, 2},
    {"BS stops at the left edge", SMALL, "\bA", {"", "  A"}, 4, 2},
    {"TAB to multiples of 8 from the left edge", WIDE, "A\tB\tC", {"", "  A       B       C"}, 20, 2},
    {"TAB past the right edge goes to the next row", SMALL, "A\tB", {"", "  A", "  B"}, 4, 3},
    {"double-byte takes two cells", SMALL, "\x82\xa0" "A", {"", "  \xe3\x81\x82" "A"}, 6, 2},  // あA
    {"double-byte that does not fit starts the next row", SMALL, "ABCDEFG\x82\xa0",
     {"", "  ABCDEFG", "  \xe3\x81\x82"}, 5, 3},
    {"NEC half-width rows take one cell", SMALL, "\x85\x40|\x86\x40|\x86\x9f|",
     {}, 10, 2},
    {"lone lead byte before a control is a single cell", SMALL, "\x82\rA",
     {"", "  A"}, 4, 2},
    {"escape sequences leave no cells", SMALL, "\x1b[>1hA\x1b[>1lB\x1b[m", {"", "  AB"}, 5, 2},
    {"ESC [ r ; c H moves within the window", SMALL, "\x1b[2;3HX", {"", "", "    X"}, 6, 3},
    {"ESC [K erases to the row's end", SMALL, "ABCDEF\rX\x1b[K", {"", "  X"}, 4, 2},
    {"ESC = row column locates", SMALL, "\x1b=\x21\x22X", {"", "", "    X"}, 6, 3},
};

// Test output names the case, not its bytes.
void PrintTo(const PutsCase& c, std::ostream* os) { *os << c.name; }

class ConsolePuts : public SimTest, public ::testing::WithParamInterface<PutsCase> {};

TEST_P(ConsolePuts, Screen) {
    const PutsCase& c = GetParam();
    con_window(c.window.left, c.window.top, c.window.right, c.window.bottom);
    con_puts(c.text);
    for (size_t r = 0; r < c.rows.size(); ++r) {
        EXPECT_EQ(sim_screen_line(m, static_cast<int>(r) + 1), c.rows[r]) << "row " << r + 1;
    }
    EXPECT_EQ(m.cursor_column + 1, c.cursor_column);
    EXPECT_EQ(m.cursor_row + 1, c.cursor_row);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsolePuts, ::testing::ValuesIn(PUTS_CASES),
                         [](const ::testing::TestParamInfo<PutsCase>& param_info) {
                             std::string n;
                             for (const char* p = param_info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

using ConsoleTest = SimTest;

TEST_F(ConsoleTest, WritesOutsideTheWindowNeverHappen) {
    for (TextCell& cell : m.vram) cell = TextCell{'.', 0xE1, 0};
    con_window(3, 2, 10, 4);
    con_clear();
    con_puts("ABCDEFGHIJ\r\n\r\n\r\nZ\tQ");
    std::string screen = sim_screen_text(m);
    EXPECT_EQ(screen.substr(0, 81 * 6),
              std::string(80, '.') + "\n" +
              "..        ......................................................................\n" +
              "..Z       ......................................................................\n" +
              "..Q       ......................................................................\n" +
              std::string(80, '.') + "\n" + std::string(80, '.') + "\n");
}

TEST_F(ConsoleTest, CellsRecordCodeAttributeAndHalves) {
    con_attr(0x201);
    con_puts("\x86\xb1" "A");  // full-width top-left corner, then A
    const TextCell* v = text_vram();
    EXPECT_EQ(v[0].code, 0x86B1);
    EXPECT_EQ(v[0].half, 1);
    EXPECT_EQ(v[1].code, 0x86B1);
    EXPECT_EQ(v[1].half, 2);
    EXPECT_EQ(v[2].code, 'A');
    EXPECT_EQ(v[2].half, 0);
    EXPECT_EQ(v[2].attr, 0x25);
}

TEST_F(ConsoleTest, NecRowWidths) {
    // 85 40 and 86 40-9E one cell each, 86 9F and above two.
    con_puts("\x85\x40" "\x86\x9e" "\x86\x9f" "\x86\xa3" "Z");
    const TextCell* v = text_vram();
    EXPECT_EQ(v[0].code, 0x8540);
    EXPECT_EQ(v[1].code, 0x869E);
    EXPECT_EQ(v[2].half, 1);
    EXPECT_EQ(v[4].half, 1);
    EXPECT_EQ(v[6].code, 'Z');
}

TEST_F(ConsoleTest, OverwritingHalfADoubleByteBlanksTheOtherHalf) {
    con_puts("\x82\xa0\x82\xa2");  // あい
    con_goto(2, 1);
    con_puts("x");
    EXPECT_EQ(sim_screen_line(m, 1), " x\xe3\x81\x84");
    EXPECT_EQ(text_vram()[0].half, 0);
}

TEST_F(ConsoleTest, DoubleByteSplitAcrossCalls) {
    con_putch(0x82);
    con_putch(0xa0);
    EXPECT_EQ(sim_screen_line(m, 1), "\xe3\x81\x82");
    EXPECT_EQ(m.transcript, "\x82\xa0");
}

TEST_F(ConsoleTest, StreamCarriesTextButNotEscapesOrBell) {
    con_puts("\x1b[>1hHi\a\r\n\x1b[>1l");
    con_printf("%d-%s", 42, "x");
    EXPECT_EQ(m.transcript, "Hi\r\n42-x");
}

TEST_F(ConsoleTest, FunctionRowAndCursorSequences) {
    con_puts("\x1b[>1h");
    EXPECT_FALSE(m.function_row_shown);
    con_puts("\x1b[>1l");
    EXPECT_TRUE(m.function_row_shown);
    con_puts("\x1b[>5h");
    EXPECT_FALSE(m.cursor_visible);
    con_puts("\x1b[>5l");
    EXPECT_TRUE(m.cursor_visible);
    con_putch(0x1b);  // a sequence split over calls
    con_puts("[>1");
    con_putch('h');
    EXPECT_FALSE(m.function_row_shown);
}

TEST_F(ConsoleTest, ClearSequencesBlankTheWindow) {
    for (const char* seq : {"\x1b[2J", "\x1b*"}) {
        SCOPED_TRACE(seq);
        con_puts("junk");
        con_puts(seq);
        EXPECT_EQ(sim_screen_line(m, 1), "");
        EXPECT_EQ(m.cursor_column, 0);
    }
}

TEST_F(ConsoleTest, InvalidWindowsAreIgnored) {
    const Window invalid[] = {{0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26},
                              {10, 1, 9, 25}, {1, 10, 80, 9}};
    con_window(5, 5, 20, 10);
    for (const Window& w : invalid) con_window(w.left, w.top, w.right, w.bottom);
    con_puts("A");
    EXPECT_EQ(sim_screen_line(m, 5), "    A");
    con_window(80, 25, 80, 25);  // one cell is a valid window
    con_puts("B");
    EXPECT_EQ(text_vram()[24 * 80 + 79].code, 'B');
}

TEST_F(ConsoleTest, GotoIsWindowRelativeAndIgnoredOutside) {
    con_window(11, 6, 20, 8);
    con_goto(3, 2);
    con_puts("A");
    for (auto [c, r] : {std::pair{0, 1}, {1, 0}, {11, 1}, {1, 4}}) con_goto(c, r);
    con_puts("B");
    EXPECT_EQ(sim_screen_line(m, 7), "            AB");
}

TEST_F(ConsoleTest, InsertAndDeleteLineStayInTheWindow) {
    for (TextCell& cell : m.vram) cell = TextCell{'.', 0xE1, 0};
    con_window(2, 2, 4, 5);
    con_puts("AAABBBCCCDDDEEE");  // one row more than the window: it scrolls once
    EXPECT_EQ(sim_screen_line(m, 2), ".BBB" + std::string(76, '.'));
    con_goto(1, 2);  // row of CCC
    con_insert_line();
    EXPECT_EQ(sim_screen_line(m, 3).substr(0, 5), ".   .");
    EXPECT_EQ(sim_screen_line(m, 4).substr(0, 5), ".CCC.");
    EXPECT_EQ(sim_screen_line(m, 5).substr(0, 5), ".DDD.");
    con_delete_line();
    con_delete_line();
    EXPECT_EQ(sim_screen_line(m, 3).substr(0, 5), ".DDD.");
    EXPECT_EQ(sim_screen_line(m, 4).substr(0, 5), ".   .");
    EXPECT_EQ(sim_screen_line(m, 6), std::string(80, '.'));
}

TEST_F(ConsoleTest, BlankedCellsTakeTheStartUpAttribute) {
    con_attr(0x204);
    con_puts("X");
    con_clear();
    EXPECT_EQ(text_vram()[0].attr, 0xE1);
    con_puts("Y");
    con_insert_line();
    EXPECT_EQ(text_vram()[0].attr, 0xE1);
    EXPECT_EQ(text_vram()[80].attr, 0x45);
}

TEST_F(ConsoleTest, AttributeBytes) {
    const std::pair<TextAttribute, uint8_t> cases[] = {
        {0, 0x01},     {1, 0x21},     {2, 0x81},     {3, 0xA1},     {4, 0x41},     {6, 0xC1},
        {7, 0xE1},     {0x201, 0x25}, {0x203, 0xA5}, {0x204, 0x45}, {0x100, 0x03}, {0x400, 0x09},
        {0x800, 0x11},
    };
    for (auto [attribute, byte] : cases) EXPECT_EQ(con_attribute_byte(attribute), byte) << attribute;
}

TEST_F(ConsoleTest, ColourSequencesUseThePc98Order) {
    con_puts("\x1b[31mr\x1b[34mb\x1b[7;32mg\x1b[0mw");
    const TextCell* v = text_vram();
    EXPECT_EQ(v[0].attr, 0x41);  // red
    EXPECT_EQ(v[1].attr, 0x21);  // blue
    EXPECT_EQ(v[2].attr, 0x85);  // reversed green
    EXPECT_EQ(v[3].attr, 0xE1);
}

TEST_F(ConsoleTest, CursorModes) {
    con_goto(5, 3);
    con_cursor(0);
    EXPECT_FALSE(m.cursor_visible);
    EXPECT_EQ(m.cursor_column, 4);
    EXPECT_EQ(m.cursor_row, 2);
    con_cursor(2);
    EXPECT_TRUE(m.cursor_visible);
}

TEST_F(ConsoleTest, BellBeepsWithoutMovingTheCursor) {
    con_puts("A\aB");
    EXPECT_EQ(sim_screen_line(m, 1), "AB");
}

// key_bios 5 never waits and 0 waits for the next key; both take the key
// from the buffer, in the order typed. delay_ms waits exactly its argument.
TEST_F(ConsoleTest, KeyboardAndDelay) {
    const int64_t start = time_to_us(m.now());
    delay_ms(0);
    EXPECT_EQ(time_to_us(m.now()), start);
    delay_ms(25);
    EXPECT_EQ(time_to_us(m.now()), start + 25'000);
    m.press_key_at_us(start + 40'000, 0x1C0D);  // RETURN
    m.press_key_at_us(start + 40'000, 0x3420);  // SPACE, typed right after
    EXPECT_EQ(key_bios(KEY_BIOS_POLL), 0);
    EXPECT_LT(time_to_us(m.now()), start + 40'000);
    EXPECT_EQ(key_bios(KEY_BIOS_WAIT), 0x1C0D);
    EXPECT_GE(time_to_us(m.now()), start + 40'000);
    EXPECT_EQ(key_bios(KEY_BIOS_POLL), 0x3420);
    EXPECT_EQ(key_bios(KEY_BIOS_POLL), 0);
}

TEST_F(ConsoleTest, FillBoxIsInclusiveAndClipped) {
    gfx_fill_box(4, 130, 85, 131, 86);
    const uint8_t* g = gfx_plane();
    EXPECT_EQ(g[85 * 640 + 130], 4);
    EXPECT_EQ(g[86 * 640 + 131], 4);
    EXPECT_EQ(g[87 * 640 + 131], 0);
    EXPECT_EQ(g[86 * 640 + 132], 0);
    gfx_fill_box(0x13, -10, 390, 700, 500);  // colour taken modulo 16
    EXPECT_EQ(g[399 * 640 + 0], 3);
    EXPECT_EQ(g[399 * 640 + 639], 3);
    EXPECT_EQ(g[389 * 640 + 0], 0);
    gfx_clear();
    for (int i = 0; i < 640 * 400; ++i) ASSERT_EQ(g[i], 0);
}

}  // namespace
