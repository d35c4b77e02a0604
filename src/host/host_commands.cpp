#include "host/host_commands.h"

#include <cstring>

namespace {

// PC-98 key codes (scan code * 256 + character) of the keys taken.
constexpr uint32_t KEY_CTRL_C = 0x2B03;
constexpr uint32_t KEY_CTRL_Z = 0x291A;
constexpr uint32_t KEY_LEFT = 0x3B00;
constexpr uint32_t KEY_RIGHT = 0x3C00;

}  // namespace

HostCommand host_command_of_key(uint32_t key, bool song_playing) {
    if (key == KEY_CTRL_C) return HOST_INTERRUPT;
    if (key == KEY_CTRL_Z) return HOST_SUSPEND;
    if (!song_playing) return HOST_PASS;
    switch (key) {
    case KEY_RIGHT: return HOST_SEEK_FORWARD;
    case KEY_LEFT: return HOST_SEEK_BACK;
    case TERMINAL_SHIFT_RIGHT: return HOST_SEEK_FORWARD_LONG;
    case TERMINAL_SHIFT_LEFT: return HOST_SEEK_BACK_LONG;
    case TERMINAL_KEYPAD_PLUS: return HOST_LOUDER;
    case TERMINAL_KEYPAD_MINUS: return HOST_SOFTER;
    default: break;
    }
    if (key & ~0xFFFFu) return HOST_PASS;
    switch (key & 0xFF) {
    case 'q': return HOST_QUIT;
    case 'n': return HOST_NEXT;
    case 'p': return HOST_PREVIOUS;
    case '?': return HOST_KEYS;
    case '+':
    case '=': return HOST_LOUDER;  // '=' is '+' without Shift on most keyboards
    case '-': return HOST_SOFTER;
    case '>': return HOST_SEEK_FORWARD_LONG;
    case '<': return HOST_SEEK_BACK_LONG;
    default: return HOST_PASS;
    }
}

uint32_t host_key_of_sequence(const char* bytes, int length) {
    struct Sequence {
        const char* text;
        uint32_t key;
    };
    // xterm's Shift+arrow ("CSI 1;2 C") and its older form, and the keypad
    // in application mode ("SS3 k", "SS3 m").
    static const Sequence sequences[] = {
        {"[1;2C", TERMINAL_SHIFT_RIGHT}, {"[1;2D", TERMINAL_SHIFT_LEFT}, {"[2C", TERMINAL_SHIFT_RIGHT},
        {"[2D", TERMINAL_SHIFT_LEFT},    {"[c", TERMINAL_SHIFT_RIGHT},   {"[d", TERMINAL_SHIFT_LEFT},
        {"Ok", TERMINAL_KEYPAD_PLUS},    {"Om", TERMINAL_KEYPAD_MINUS},
    };
    for (const Sequence& s : sequences) {
        if (static_cast<int>(std::strlen(s.text)) == length && std::memcmp(s.text, bytes, static_cast<size_t>(length)) == 0) {
            return s.key;
        }
    }
    return 0;
}

const char* const HOST_KEYS_TEXT[] = {
    "Keys while a song plays",
    "  Esc, q        stop (Esc closes the command list or the song list first)",
    "  Space, n      next song          p   previous song (or this one again)",
    "  Right, Left   10 s on, back      Shift+Right, Shift+Left (or > <)  60 s",
    "  +, -          level 1 dB up, down (a MIDI port: its master volume)",
    "  Home          pause with every note silenced; again: go on",
    "  End, F11      the command list (Up, Down, Page Up/Down, Enter)",
    "  F1-F10        the commands of QUELP.CFG (also with Shift, Ctrl)",
    "  F12           a command shell; 'exit' comes back",
    "  T             the other 18 tracks of a 36-track song",
    "  F, Ins, Del   (filer) the marked songs, repeat on, repeat off",
    "  Ctrl-C        end the program      Ctrl-Z   suspend it (fg goes on)",
    "  ?             this list; any key closes it",
    nullptr,
};
