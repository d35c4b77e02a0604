// The run-time's PC-98 console library over the machine's text memory: one
// window, a cursor, an attribute, Shift-JIS output with the control bytes
// and escape sequences of the PC-98 console.
#include "platform/console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/sjis.h"
#include "pc98/machine.h"
#include "platform/platform.h"

namespace {

// Attribute of blanked cells: white, shown (the console's start-up attribute).
constexpr uint8_t START_ATTRIBUTE = 0xE1;

enum EscapeState : uint8_t { ESC_NONE, ESC_START, ESC_CSI, ESC_LOCATE_ROW, ESC_LOCATE_COLUMN };

struct Console {
    int left, top, right, bottom;  // window, 1-based, inclusive
    int x, y;                      // cursor, 1-based screen position; x is right + 1
                                   // after a write into the last column
    uint8_t attribute;             // attribute byte of later writes
    bool cursor_shown;
    // internal:
    uint8_t lead;  // first byte of a double-byte character still waiting for its second
    EscapeState escape;
    char params[16];  // parameter bytes of a CSI sequence
    int param_count;
    uint8_t locate_row;
};

Console g_con;

// A cell about to be written: its row is marked for the renderers.
TextCell& cell_at(int x, int y) {
    screen_mark_text_row(machine(), y - 1);
    return text_vram()[(y - 1) * TEXT_COLUMNS + (x - 1)];
}

constexpr TextCell blank_cell() { return TextCell{0x20, START_ATTRIBUTE, 0}; }

void show_cursor() { text_set_cursor(std::min(g_con.x, g_con.right) - 1, g_con.y - 1, g_con.cursor_shown); }

void blank_row(int y) {
    for (int x = g_con.left; x <= g_con.right; ++x) cell_at(x, y) = blank_cell();
}

void copy_row(int to, int from) {
    for (int x = g_con.left; x <= g_con.right; ++x) cell_at(x, to) = cell_at(x, from);
}

// Rows first..last of the window move up one; last is blanked.
void scroll_up(int first, int last) {
    for (int y = first; y < last; ++y) copy_row(y, y + 1);
    blank_row(last);
}

// Rows first..last of the window move down one; first is blanked.
void scroll_down(int first, int last) {
    for (int y = last; y > first; --y) copy_row(y, y - 1);
    blank_row(first);
}

void line_feed() {
    if (g_con.y < g_con.bottom) {
        ++g_con.y;
    } else {
        scroll_up(g_con.top, g_con.bottom);
    }
}

void next_row() {
    g_con.x = g_con.left;
    line_feed();
}

// A write into the last column leaves the move to the next row for the next
// byte that writes or moves, so that filling the window's bottom-right cell
// does not scroll the window.
void settle_wrap() {
    if (g_con.x > g_con.right) next_row();
}

// A write over one half of a double-byte character leaves the other half
// meaningless; it is blanked so that no half glyph remains.
void break_pair_at(int x, int y) {
    TextCell& c = cell_at(x, y);
    if (c.half == 1 && x < TEXT_COLUMNS && cell_at(x + 1, y).half == 2) cell_at(x + 1, y) = TextCell{0x20, c.attr, 0};
    if (c.half == 2 && x > 1 && cell_at(x - 1, y).half == 1) cell_at(x - 1, y) = TextCell{0x20, c.attr, 0};
    c.half = 0;
}

void write_cell(uint16_t code) {
    settle_wrap();
    int width = sjis_cell_width(code);
    if (width == 2 && g_con.x + 1 > g_con.right) {
        if (g_con.left == g_con.right) return;  // a one-column window cannot hold it
        next_row();
    }
    break_pair_at(g_con.x, g_con.y);
    if (width == 2) {
        break_pair_at(g_con.x + 1, g_con.y);
        cell_at(g_con.x, g_con.y) = TextCell{code, g_con.attribute, 1};
        cell_at(g_con.x + 1, g_con.y) = TextCell{code, g_con.attribute, 2};
    } else {
        cell_at(g_con.x, g_con.y) = TextCell{code, g_con.attribute, 0};
    }
    g_con.x += width;
}

void goto_in_window(int column, int row) {
    int x = g_con.left + column - 1;
    int y = g_con.top + row - 1;
    if (column < 1 || row < 1 || x > g_con.right || y > g_con.bottom) return;
    g_con.x = x;
    g_con.y = y;
    g_con.lead = 0;
}

void erase_to_line_end() {
    for (int x = g_con.x; x <= g_con.right; ++x) {
        break_pair_at(x, g_con.y);
        cell_at(x, g_con.y) = blank_cell();
    }
}

// Numeric parameter n (0-based) of the CSI sequence, or fallback when absent.
int csi_param(int n, int fallback) {
    int index = 0, value = -1;
    for (int i = 0; i < g_con.param_count; ++i) {
        char ch = g_con.params[i];
        if (ch == ';') {
            if (index == n) break;
            ++index;
            value = -1;
        } else if (ch >= '0' && ch <= '9' && index == n) {
            value = (value < 0 ? 0 : value) * 10 + (ch - '0');
            if (value > 999) value = 999;
        }
    }
    return index == n && value >= 0 ? value : fallback;
}

// Colours of the PC-98 console's SGR 30-37 in its own order (black, red,
// green, yellow, blue, magenta, cyan, white) as attribute bits 5-7.
void select_graphic_rendition() {
    for (int n = 0;; ++n) {
        int p = csi_param(n, n == 0 ? 0 : -1);
        if (p < 0) break;
        if (p == 0) g_con.attribute = START_ATTRIBUTE;
        if (p == 5) g_con.attribute |= 0x02;
        if (p == 7) g_con.attribute |= 0x04;
        if (p == 4) g_con.attribute |= 0x08;
        if (p >= 30 && p <= 37) {
            int c = p - 30;
            g_con.attribute = static_cast<uint8_t>((g_con.attribute & 0x1F) | (c & 1 ? 0x40 : 0) |
                                                   (c & 2 ? 0x80 : 0) | (c & 4 ? 0x20 : 0));
        }
    }
}

void run_csi(char final) {
    std::string p(g_con.params, static_cast<size_t>(g_con.param_count));
    if (p == ">1" && (final == 'h' || final == 'l')) {
        text_show_function_row(final == 'l');
    } else if (p == ">5" && (final == 'h' || final == 'l')) {
        g_con.cursor_shown = final == 'l';
    } else if (final == 'J' && csi_param(0, 0) == 2) {
        con_clear();
    } else if (final == 'H' || final == 'f') {
        goto_in_window(csi_param(1, 1), csi_param(0, 1));
    } else if (final == 'K' && csi_param(0, 0) == 0) {
        erase_to_line_end();
    } else if (final == 'm') {
        select_graphic_rendition();
    }
    // Other sequences (save and restore cursor, scrolling regions) are swallowed.
}

// One byte of an escape sequence; false when it ended the sequence without
// belonging to it, so that it is written as ordinary output.
bool take_escape_byte(uint8_t b) {
    switch (g_con.escape) {
    case ESC_START:
        g_con.escape = ESC_NONE;
        if (b == '[') {
            g_con.escape = ESC_CSI;
            g_con.param_count = 0;
        } else if (b == '=') {
            g_con.escape = ESC_LOCATE_ROW;
        } else if (b == '*') {
            con_clear();
        }
        return true;
    case ESC_CSI:
        if (b >= 0x20 && b <= 0x3F) {
            if (g_con.param_count < static_cast<int>(sizeof g_con.params)) g_con.params[g_con.param_count++] = static_cast<char>(b);
            return true;
        }
        g_con.escape = ESC_NONE;
        if (b >= 0x40 && b <= 0x7E) {
            run_csi(static_cast<char>(b));
            return true;
        }
        return false;
    case ESC_LOCATE_ROW:
        g_con.locate_row = b;
        g_con.escape = ESC_LOCATE_COLUMN;
        return true;
    case ESC_LOCATE_COLUMN:
        g_con.escape = ESC_NONE;
        goto_in_window(b - 0x1F, g_con.locate_row - 0x1F);
        return true;
    case ESC_NONE: break;
    }
    return false;
}

// One byte of output; bytes that reach the plain stream are added to stream.
void put_byte(uint8_t b, std::string& stream) {
    if (g_con.escape != ESC_NONE && take_escape_byte(b)) return;
    if (g_con.lead != 0) {
        uint8_t lead = g_con.lead;
        g_con.lead = 0;
        if (sjis_is_trail(b)) {
            write_cell(static_cast<uint16_t>(lead << 8 | b));
            stream.push_back(static_cast<char>(lead));
            stream.push_back(static_cast<char>(b));
            return;
        }
        write_cell(lead);  // a lone lead byte shows as the single-byte glyph
        stream.push_back(static_cast<char>(lead));
    }
    switch (b) {
    case 0x1B: g_con.escape = ESC_START; return;
    case 0x07: beep(); return;  // the bell itself reaches the plain stream through beep
    case '\r':
        settle_wrap();
        g_con.x = g_con.left;
        break;
    case '\n':
        settle_wrap();
        line_feed();
        break;
    case 0x08:
        settle_wrap();
        if (g_con.x > g_con.left) --g_con.x;
        break;
    case '\t': {
        settle_wrap();
        int column = ((g_con.x - g_con.left) / 8 + 1) * 8;
        if (g_con.left + column > g_con.right) {
            next_row();
        } else {
            g_con.x = g_con.left + column;
        }
        break;
    }
    default:
        if (sjis_is_lead(b)) {
            g_con.lead = b;
            return;
        }
        write_cell(b);
    }
    stream.push_back(static_cast<char>(b));
}

}  // namespace

void con_window(int left, int top, int right, int bottom) {
    if (left < 1 || left > right || right > TEXT_COLUMNS || top < 1 || top > bottom || bottom > TEXT_ROWS) return;
    g_con.left = left;
    g_con.top = top;
    g_con.right = right;
    g_con.bottom = bottom;
    g_con.x = left;
    g_con.y = top;
    g_con.lead = 0;
    show_cursor();
}

void con_goto(int column, int row) {
    goto_in_window(column, row);
    show_cursor();
}

void con_puts(const char* text) {
    std::string stream;
    for (const char* p = text; *p; ++p) put_byte(static_cast<uint8_t>(*p), stream);
    if (!stream.empty()) text_stream(stream.data(), stream.size());
    show_cursor();
}

void con_printf(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    con_puts(buffer);
}

void con_putch(uint8_t byte) {
    char text[2] = {static_cast<char>(byte), 0};
    con_puts(text);
}

void con_attr(TextAttribute attribute) { g_con.attribute = con_attribute_byte(attribute); }

void con_clear() {
    for (int y = g_con.top; y <= g_con.bottom; ++y) blank_row(y);
    g_con.x = g_con.left;
    g_con.y = g_con.top;
    g_con.lead = 0;
    show_cursor();
}

void con_insert_line() {
    scroll_down(g_con.y, g_con.bottom);
    show_cursor();
}

void con_delete_line() {
    scroll_up(g_con.y, g_con.bottom);
    show_cursor();
}

void con_cursor(int mode) {
    g_con.cursor_shown = mode != 0;
    show_cursor();
}

void gfx_clear() {
    std::memset(gfx_plane(), 0, static_cast<size_t>(GFX_WIDTH) * GFX_HEIGHT);
    screen_mark_gfx_lines(machine(), 0, GFX_HEIGHT - 1);
}

void gfx_fill_box(uint8_t colour, int x1, int y1, int x2, int y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, GFX_WIDTH - 1);
    y2 = std::min(y2, GFX_HEIGHT - 1);
    if (x1 > x2 || y1 > y2) return;
    screen_mark_gfx_lines(machine(), y1, y2);
    uint8_t* plane = gfx_plane();
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x) plane[y * GFX_WIDTH + x] = colour & 0x0F;
    }
}

// TextAttribute colours are blue, green, red from bit 0; the attribute byte
// keeps them as blue, red, green from bit 5.
uint8_t con_attribute_byte(TextAttribute a) {
    unsigned byte = 0x01;
    if (a & ATTR_BLINK) byte |= 0x02;
    if (a & ATTR_REVERSE) byte |= 0x04;
    if (a & ATTR_UNDERLINE) byte |= 0x08;
    if (a & ATTR_VLINE) byte |= 0x10;
    if (a & 1) byte |= 0x20;
    if (a & 4) byte |= 0x40;
    if (a & 2) byte |= 0x80;
    return static_cast<uint8_t>(byte);
}

void con_reset() {
    g_con = Console{};
    g_con.left = g_con.top = 1;
    g_con.right = TEXT_COLUMNS;
    g_con.bottom = TEXT_ROWS;
    g_con.x = g_con.y = 1;
    g_con.attribute = START_ATTRIBUTE;
    g_con.cursor_shown = true;
    show_cursor();
}
