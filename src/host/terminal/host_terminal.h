// The user's terminal as the PC-98's screen and keyboard: the 80 x 25 text
// memory drawn over the graphics plane's palette colours, Shift-JIS decoded
// for the user's locale, terminal keys turned into PC-98 key codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/terminal/host_keys.h"

class Machine;

// Takes the terminal for the full-screen display (alternate screen, no echo,
// raw keys); true when it is a terminal of at least 80 x 25. A smaller one
// is not taken: a message on standard error says so, and its keys are read
// as they are typed (no Enter, no echo) for the plain stream.
bool terminal_take();
// Gives the terminal back exactly as the user had it. Safe to call twice,
// and from the exit path after a signal.
void terminal_give_back();
bool terminal_taken();
// Taken, or in plain mode with the keyboard's modes changed (a terminal too
// small): either way terminal_give_back has something to give back.
bool terminal_held();
// Draws what changed on the machine's screen since the last call (at most
// about 60 times a second; calls in between return at once).
void terminal_render(Machine& machine);
// Something on the machine's screen is not drawn yet.
bool terminal_render_waiting(const Machine& machine);
// Milliseconds until the next render may draw (0: now).
int terminal_render_wait_ms();
// The descriptor keys come from, or -1 when there is none to wait on.
int terminal_input_fd();
// A descriptor that turns readable when the terminal is resized, whichever
// thread the signal reached (-1 before the screen was first taken). The
// new size comes with the next key read.
int terminal_resize_fd();
// Empties it: true when a resize came since the last call.
bool terminal_take_resize();
// The next key as scan code * 256 + character code, waiting up to
// timeout_ms (negative: forever); 0 when none came. STOP comes as KEY_STOP (pc98/machine.h);
// input that is no PC-98 key (a resize, a sequence no key sends) as
// TERMINAL_NOT_A_KEY, and more may follow it.
uint32_t terminal_read_key(int timeout_ms);
// Sounds the terminal's bell while the screen is taken.
void terminal_beep();
// Console output while the screen is not taken: Shift-JIS bytes written to
// standard output in the user's locale, control bytes of files made harmless.
void terminal_write_stream(const char* bytes, size_t length);
// The plain stream goes to standard error from now on (a recording writes
// to standard output).
void terminal_stream_to_stderr();

// ---- shared by host_terminal.cpp (ncurses) and host_frame.cpp
// (the machine's side; ncurses and platform.h cannot share a file: both
// declare beep).

constexpr int TERMINAL_COLUMNS = 80;
constexpr int TERMINAL_ROWS = 25;

// One text cell as the terminal shows it.
struct TerminalCell {
    std::string text;  // UTF-8 glyph; empty for the right half of a two-cell character
    int cells;         // 1 or 2 PC-98 cells; 0 for a right half
    uint32_t fg, bg;   // 0xRRGGBB of the glyph and behind it (before reversal)
    bool reverse, blink, underline;
};

// The whole screen as the terminal shows it.
struct TerminalFrame {
    TerminalCell cell[TERMINAL_ROWS * TERMINAL_COLUMNS];
    uint32_t rows_changed;          // bit r: row r differs from the last frame drawn
    int cursor_column, cursor_row;  // 0-based
    bool cursor_visible;
};

// True when a render should happen now: the screen is taken, big enough,
// and the last render is at least a frame old (or a redraw is pending);
// a true answer starts the next frame.
bool terminal_render_due();
// True when the next render must redraw everything.
bool terminal_redraw_pending();
// Draws a frame (host_frame.cpp calls it when the machine's screen changed).
void terminal_draw(const TerminalFrame& frame);
// The ncurses screen is active (the terminal is taken).
bool terminal_screen_active();
// A resize arrived: the next render redraws everything.
void terminal_note_resize();

// ---- around the PC-98 screen (host_status.cpp)

// Puts the PC-98 screen's top-left cell at terminal row `top`, column `left`
// (a change redraws everything).
void terminal_set_origin(int top, int left);
// The terminal's size while it is taken; false when it is not.
bool terminal_geometry(int* columns, int* rows);
// Writes UTF-8 text into `width` terminal columns from (row, column), cut or
// filled with blanks, in the colours fg on bg; control characters are shown
// as "?". Shown at the next terminal_refresh.
void terminal_put_text(int row, int column, const std::string& utf8, int width, uint32_t fg, uint32_t bg);
// Shows what was put, with the PC-98 cursor where the screen has it.
void terminal_refresh();
// Sets the terminal window's title (control characters left out).
void terminal_set_title(const std::string& utf8);
// Gives the window back the title it had before terminal_set_title.
void terminal_restore_title();
