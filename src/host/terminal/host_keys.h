// Terminal keys as PC-98 key codes, and the keyboard of the plain stream
// (standard input read as it is typed while the screen is not taken).
#pragma once

#include <cstdint>

// Input that is no PC-98 key (a resize, a sequence no key sends); more may
// follow it.
constexpr uint32_t TERMINAL_NOT_A_KEY = 0x20000;

// Plain mode's keyboard: standard input, when it is a terminal, read
// without Enter and without echo, the signal keys keeping their meaning;
// stop gives the user's modes back.
void terminal_plain_keys_start();
void terminal_plain_keys_stop();
bool terminal_plain_keys_on();
// The descriptor the plain stream reads keys from, -1 once it has ended.
int terminal_plain_input_fd();

// The next key from standard input as the plain stream reads it, waiting up
// to timeout_ms: its PC-98 code (a function key's sequence as its host key),
// TERMINAL_NOT_A_KEY for input that is none, 0 when nothing came.
uint32_t terminal_read_plain_key(int timeout_ms);

// One key from standard input, its bytes taken whole (a function key's
// sequence too), waiting up to timeout_ms: its PC-98 code, or
// TERMINAL_NOT_A_KEY for a sequence, a byte with no PC-98 key, or an input
// that ended; 0 when nothing came.
uint32_t terminal_read_whole_key(int timeout_ms);

// PC-98 key code of a character the terminal sent (ASCII or a control
// byte), or 0 for one the PC-98 keyboard has no key for.
uint32_t terminal_key_of_char(uint32_t ch);
// PC-98 key code of an ncurses function-key code (KEY_...), or 0.
uint32_t terminal_key_of_keycode(int keycode);
