// The user's terminal as the PC-98's screen and keyboard: the 80 x 25 text
// memory drawn over the graphics plane's palette colours, Shift-JIS decoded
// for the user's locale, terminal keys turned into PC-98 key codes.
#pragma once

#include <cstddef>
#include <cstdint>

class Machine;

// Takes the terminal for the full-screen display (alternate screen, no echo,
// raw keys); true when it is a terminal of at least 80 x 25.
bool terminal_take();
// Gives the terminal back exactly as the user had it. Safe to call twice,
// and from the exit path after a signal.
void terminal_give_back();
bool terminal_taken();
// Draws what changed on the machine's screen since the last call.
void terminal_render(Machine& machine);
// The next key as scan code * 256 + character code, waiting up to
// timeout_ms (negative: forever); 0 when none came. STOP comes as 0x10000.
uint32_t terminal_read_key(int timeout_ms);
// Console output while the screen is not taken: Shift-JIS bytes written to
// standard output in the user's locale, control bytes of files made harmless.
void terminal_write_stream(const char* bytes, size_t length);
