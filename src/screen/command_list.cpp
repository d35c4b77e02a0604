#include "screen/command_list.h"

#include "config/config.h"
#include "platform/console.h"
#include "screen/song_text.h"

namespace {

constexpr int PANEL_LEFT = 33;
constexpr int PANEL_TOP = 6;
constexpr int PANEL_RIGHT = 80;
constexpr int PANEL_BOTTOM = 23;
constexpr int FIRST_LINE_ROW = 7;  // window row of line 0
constexpr int COMMENT_COLUMNS = 36;
constexpr TextAttribute ATTR_NORMAL = 7;
constexpr TextAttribute ATTR_HIGHLIGHT = ATTR_REVERSE | 3;  // reversed cyan

const char rule[] = "************************************************";  // 48 columns

// "**            ユーザー登録コマンド            **"
const char title[] =
    "**            \x83\x86\x81\x5B\x83\x55\x81\x5B\x93\x6F\x98\x5E\x83\x52\x83\x7D\x83\x93"
    "\x83\x68            **";

// "[f･1] - [f･10]" with the modifier of each page; "･" is the half-width 0xA5.
const char* const headings[COMMAND_PAGE_COUNT] = {
    "                [f\xA5" "1] - [f\xA5" "10]",
    "           SHIFT+[f\xA5" "1] - SHIFT+[f\xA5" "10]",
    "            CTRL+[f\xA5" "1] - CTRL+[f\xA5" "10]",
};

// Key names of a line: "    [f･n ] :", "SFT+[f･n ] :", "CTL+[f･n ] :".
const char* const line_formats[COMMAND_PAGE_COUNT] = {
    "    [f\xA5%-2d] :",
    "SFT+[f\xA5%-2d] :",
    "CTL+[f\xA5%-2d] :",
};

void open_panel() { con_window(PANEL_LEFT, PANEL_TOP, PANEL_RIGHT, PANEL_BOTTOM); }

void close_panel() {
    con_attr(ATTR_NORMAL);
    con_window(1, 1, 80, 25);
}

// One line of the page, 48 columns: key name and comment padded with blanks
// (36 blanks for a key without a comment). Comments are at most 36 bytes.
void draw_line(int page, int line, TextAttribute attribute) {
    const char* comment = config.comments[page * COMMAND_LINES + line];
    con_goto(1, FIRST_LINE_ROW + line);
    con_attr(attribute);
    con_printf(line_formats[page], line + 1);
    // The comment is the user's text: a TAB or ESC in it must not move the
    // cursor or start an escape sequence in the middle of the panel.
    int n = 0;
    if (comment) {
        while (n < COMMENT_COLUMNS && comment[n] != 0) ++n;
        con_put_song_text(comment, n);
    }
    for (; n < COMMENT_COLUMNS; ++n) con_putch(' ');
}

int valid_page(int page) { return page >= 0 && page < COMMAND_PAGE_COUNT ? page : COMMAND_PAGE_PLAIN; }
int valid_line(int line) { return line >= 0 && line < COMMAND_LINES ? line : 0; }

}  // namespace

void clear_side_panel() {
    open_panel();
    con_attr(ATTR_NORMAL);
    con_clear();
    close_panel();
}

void show_command_page(int page, int line, uint8_t& command_selected) {
    page = valid_page(page);
    line = valid_line(line);
    open_panel();
    con_attr(ATTR_NORMAL);
    con_clear();
    con_goto(1, 1);
    con_puts(rule);
    con_goto(1, 2);
    con_puts(title);
    con_goto(1, 3);
    con_puts(rule);
    con_goto(1, 5);
    con_puts(headings[page]);
    for (int i = 0; i < COMMAND_LINES; ++i) {
        draw_line(page, i, i == line ? ATTR_HIGHLIGHT : ATTR_NORMAL);
    }
    command_selected = static_cast<uint8_t>(line);
    close_panel();
}

void move_command_highlight(uint8_t command_page, int direction, uint8_t& command_selected) {
    const int page = valid_page(command_page - 1);
    const int from = valid_line(command_selected);
    const int to = from + (direction > 0 ? 1 : -1);
    if (to < 0 || to >= COMMAND_LINES) return;
    open_panel();
    draw_line(page, from, ATTR_NORMAL);
    draw_line(page, to, ATTR_HIGHLIGHT);
    command_selected = static_cast<uint8_t>(to);
    close_panel();
}

void turn_command_page(uint8_t& command_page, uint8_t& command_selected, int direction) {
    const int page = valid_page(command_page - 1);
    const int next = (page + (direction > 0 ? 1 : COMMAND_PAGE_COUNT - 1)) % COMMAND_PAGE_COUNT;
    show_command_page(next, 0, command_selected);
    command_page = static_cast<uint8_t>(next + 1);
}

void step_command_highlight(uint8_t& command_page, uint8_t& command_selected, int direction) {
    const int page = valid_page(command_page - 1);
    if (direction > 0 && command_selected >= COMMAND_LINES - 1) {
        turn_command_page(command_page, command_selected, COMMAND_DOWN);
    } else if (direction < 0 && command_selected == 0) {
        const int previous = (page + COMMAND_PAGE_COUNT - 1) % COMMAND_PAGE_COUNT;
        show_command_page(previous, COMMAND_LINES - 1, command_selected);
        command_page = static_cast<uint8_t>(previous + 1);
    } else {
        move_command_highlight(command_page, direction, command_selected);
    }
}
