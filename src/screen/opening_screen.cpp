#include "screen/opening_screen.h"

#include <cstring>

#include "platform/console.h"

namespace {

// NEC ruled-line characters (Shift-JIS row 0x86), two columns each.
#define RULE_TOP_LEFT "\x86\xB1"
#define RULE_TOP_RIGHT "\x86\xB5"
#define RULE_BOTTOM_LEFT "\x86\xB9"
#define RULE_BOTTOM_RIGHT "\x86\xBD"
#define RULE_HORIZONTAL "\x86\xA3"
#define RULE_VERTICAL "\x86\xA5"

constexpr int BOX_COLUMN = 17;
constexpr int BOX_TOP_ROW = 6;
constexpr int CONTENT_COLUMNS = 44;
constexpr int EDGE_RULES = 22;  // horizontal rules between the corners

// Content of rows 7-18; every text is as many bytes as it takes columns.
const char* const content[] = {
    "",
    "",
    "  razevuzo98 & SMF MIDI Player\x81\x40",  // full-width blank at the end
    "",
    "",
    // six blanks, four full-width blanks, "Ｑｕｅｌｐ"
    "      \x81\x40\x81\x40\x81\x40\x81\x40\x82\x70\x82\x95\x82\x85\x82\x8C\x82\x90",
    "",
    "                      Version 0.83",
    "",
    "   Plays RCP, R36 and Standard MIDI Files",
    "   Written for the PC-9801 and modern PCs",
    "   Free software",
};

void put_edge(const char* left, const char* right) {
    con_puts(left);
    for (int i = 0; i < EDGE_RULES; ++i) con_puts(RULE_HORIZONTAL);
    con_puts(right);
}

void put_content(const char* text) {
    con_puts(RULE_VERTICAL);
    con_puts(text);
    for (auto n = static_cast<int>(std::strlen(text)); n < CONTENT_COLUMNS; ++n) con_putch(' ');
    con_puts(RULE_VERTICAL);
}

}  // namespace

void show_opening_screen() {
    con_window(1, 1, 80, 25);
    con_clear();
    gfx_clear();
    gfx_fill_box(4, 130, 85, 507, 300);

    // Reversed cells show the box colour behind the glyph strokes.
    con_attr(ATTR_REVERSE | 1);
    int row = BOX_TOP_ROW;
    con_goto(BOX_COLUMN, row++);
    put_edge(RULE_TOP_LEFT, RULE_TOP_RIGHT);
    for (const char* text : content) {
        con_goto(BOX_COLUMN, row++);
        put_content(text);
    }
    con_goto(BOX_COLUMN, row);
    put_edge(RULE_BOTTOM_LEFT, RULE_BOTTOM_RIGHT);

    con_attr(4);
    con_goto(60, 23);
    con_puts("Now File Loading");
    con_goto(60, 24);
    con_puts("Please Wait \xA5\xA5\xA5");  // "Please Wait ･･･", half-width dots
    con_attr(7);
}
