// The host's own keys: what a listener expects of a terminal player (q to
// quit, n and p for the next and previous song, arrows to seek, + and - for
// the level, ? for the keys, Ctrl-C and Ctrl-Z as the shell's signals),
// taken before the emulated PC-98 sees them. While a song plays only keys
// its play loop does not use are taken; otherwise only Ctrl-C and Ctrl-Z,
// so the filer keeps every letter.
#pragma once

#include <cstdint>

enum HostCommand {
    HOST_PASS,           // the PC-98's key: it goes to the player
    HOST_INTERRUPT,      // Ctrl-C: as SIGINT
    HOST_SUSPEND,        // Ctrl-Z: as SIGTSTP
    HOST_QUIT,           // q: as ESC
    HOST_NEXT,           // n: as Space
    HOST_PREVIOUS,       // p: the previous song, or this one again after its first seconds
    HOST_KEYS,           // ?: the keys over the screen until the next key
    HOST_LOUDER,         // + (and the keypad's): 1 dB up
    HOST_SOFTER,         // - (and the keypad's): 1 dB down
    HOST_SEEK_FORWARD,   // Right: 10 s on
    HOST_SEEK_BACK,      // Left: 10 s back
    HOST_SEEK_FORWARD_LONG,  // Shift+Right or >: 60 s on
    HOST_SEEK_BACK_LONG,     // Shift+Left or <: 60 s back
};

// Key codes beyond the PC-98's that the terminal delivers for the host alone.
constexpr uint32_t TERMINAL_HOST_KEY = 0x40000;
constexpr uint32_t TERMINAL_SHIFT_RIGHT = TERMINAL_HOST_KEY | 1;
constexpr uint32_t TERMINAL_SHIFT_LEFT = TERMINAL_HOST_KEY | 2;
constexpr uint32_t TERMINAL_KEYPAD_PLUS = TERMINAL_HOST_KEY | 3;
constexpr uint32_t TERMINAL_KEYPAD_MINUS = TERMINAL_HOST_KEY | 4;

// What a terminal key (a PC-98 key code or a TERMINAL_HOST_KEY code) does;
// song_playing: a song's handler is on the timer vector.
HostCommand host_command_of_key(uint32_t key, bool song_playing);

// A terminal sequence after ESC that ncurses did not know (the bytes after
// the ESC) as a host key code, or 0 when it is none of them.
uint32_t host_key_of_sequence(const char* bytes, int length);

// The host keys and the PC-98 player's keys, in English, one line each, for
// the keys overlay and the help text; null-terminated.
extern const char* const HOST_KEYS_TEXT[];
