// The run-time's PC-98 console library: windowed text output over the
// machine's text memory, plus the graphics-plane clear and box fill.
// Positions are (column, row), 1-based, on 80 x 25 cells; foreground only.
#pragma once

#include <cstdint>

// Bits 0-2 colour (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 yellow, 7 white), bit 8 blink, bit 9 reverse, bit 10 underline,
// bit 11 vertical line.
using TextAttribute = uint16_t;

constexpr TextAttribute ATTR_BLINK = 0x100;
constexpr TextAttribute ATTR_REVERSE = 0x200;
constexpr TextAttribute ATTR_UNDERLINE = 0x400;
constexpr TextAttribute ATTR_VLINE = 0x800;

// Sets the window, cursor to its top-left; ignored unless
// 1 <= left <= right <= 80 and 1 <= top <= bottom <= 25.
void con_window(int left, int top, int right, int bottom);
// Moves the cursor within the window; ignored when outside it.
void con_goto(int column, int row);
// Writes Shift-JIS text at the cursor in the current attribute. CR, LF, BS,
// TAB (to multiples of 8 from the window's left edge) and BEL act; a write
// into the last column moves to the next row (scrolling at the bottom) only
// when the next byte is written. Escape sequences: ESC [>1h / ESC [>1l hide /
// show the function-key row, ESC [>5h / ESC [>5l hide / show the cursor,
// ESC [2J and ESC * clear the window, ESC [r;cH and ESC = r c (0x20-based)
// move within it, ESC [K erases to the row's end, ESC [...m sets colours;
// others are swallowed. The text reaches text_stream without the escape
// sequences and the bell.
void con_puts(const char* text);
// con_puts of the formatted text.
void con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// con_puts of one byte.
void con_putch(uint8_t byte);
// Attribute for later writes.
void con_attr(TextAttribute attribute);
// Blanks the window, cursor home.
void con_clear();
// Rows from the cursor row to the bottom move down one; the cursor row is blank.
void con_insert_line();
// The cursor row is removed, the rows below move up; the bottom row is blank.
void con_delete_line();
// 0 hides the cursor, 2 shows it.
void con_cursor(int mode);

// The graphics plane to colour 0.
void gfx_clear();
// Fills the inclusive pixel rectangle with colour 0-15.
void gfx_fill_box(uint8_t colour, int x1, int y1, int x2, int y2);

// The PC-98 attribute byte of a TextAttribute.
uint8_t con_attribute_byte(TextAttribute attribute);

// Resets the console to its start-up state (full window, attribute 7, cursor
// home); the machine calls this when it is installed.
void con_reset();
