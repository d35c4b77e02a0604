// Terminal keys to PC-98 key codes (scan code * 256 + character code).
#include <curses.h>
#include <gtest/gtest.h>

#include <cstring>

#include "host/terminal/host_keys.h"
#include "pc98/machine.h"

namespace {

TEST(TerminalKeys, Characters) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0x1B, 0x001B}, {'1', 0x0131}, {'9', 0x0939}, {'0', 0x0A30}, {'-', 0x0B2D},  {'q', 0x1071},
        {'P', 0x1950},  {'a', 0x1D61}, {'L', 0x254C}, {'z', 0x297A}, {'M', 0x2F4D},  {' ', 0x3420},
        {'\r', 0x1C0D}, {'\n', 0x1C0D}, {'\t', 0x0F09}, {0x7F, 0x0E08}, {0x08, 0x0E08},
        {'!', 0x0121},  {'=', 0x0B3D}, {'@', 0x1A40}, {'[', 0x1B5B}, {';', 0x263B},  {':', 0x273A},
        {']', 0x285D},  {',', 0x302C}, {'.', 0x312E}, {'/', 0x322F}, {'_', 0x335F},  {'?', 0x323F},
        {'\\', 0x0D5C}, {'|', 0x0D7C},
        {0x03, 0x2B03},  // Ctrl+C: the C key with its control code
        {0x14, 0x1414},  // Ctrl+T
        {0x1C, KEY_STOP},  // Ctrl+backslash: STOP
        {0xE9, 0},        // no PC-98 key
    };
    for (auto [ch, code] : cases) EXPECT_EQ(terminal_key_of_char(ch), code) << std::hex << ch;
}

TEST(TerminalKeys, FunctionAndEditingKeys) {
    const std::pair<int, uint32_t> cases[] = {
        {KEY_F(1), 0x6200},  {KEY_F(10), 0x6B00}, {KEY_F(13), 0x8200}, {KEY_F(22), 0x8B00},
        {KEY_F(25), 0x9200}, {KEY_F(34), 0x9B00}, {KEY_F(11), 0x3F00}, {KEY_END, 0x3F00},
        {KEY_F(12), 0x35F1}, {KEY_NPAGE, 0x3600}, {KEY_PPAGE, 0x3700}, {KEY_IC, 0x3800},
        {KEY_DC, 0x3900},    {KEY_UP, 0x3A00},    {KEY_LEFT, 0x3B00},  {KEY_RIGHT, 0x3C00},
        {KEY_DOWN, 0x3D00},  {KEY_HOME, 0x3E00},  {KEY_BACKSPACE, 0x0E08}, {KEY_ENTER, 0x1C0D},
        {KEY_F(23), 0},      {KEY_MOUSE, 0},
    };
    for (auto [k, code] : cases) EXPECT_EQ(terminal_key_of_keycode(k), code) << k;
}

}  // namespace

#include "host/host_commands.h"

namespace {

// The host takes only keys the PC-98 player has no use for, and only while
// a song plays; the signal keys everywhere (the filer's letters stay drives).
TEST(HostKeys, TakenOnlyWhereThePlayerHasNoUseForThem) {
    struct Case {
        uint32_t key;
        HostCommand playing, otherwise;
    };
    const Case cases[] = {
        {0x2B03, HOST_INTERRUPT, HOST_INTERRUPT},  // Ctrl-C
        {0x291A, HOST_SUSPEND, HOST_SUSPEND},      // Ctrl-Z
        {0x1071, HOST_QUIT, HOST_PASS},            // q: drive Q in the filer
        {0x2E6E, HOST_NEXT, HOST_PASS},            // n
        {0x1970, HOST_PREVIOUS, HOST_PASS},        // p
        {0x323F, HOST_KEYS, HOST_PASS},            // ?
        {0x262B, HOST_LOUDER, HOST_PASS},          // +
        {0x0B2D, HOST_SOFTER, HOST_PASS},          // -
        {0x3C00, HOST_SEEK_FORWARD, HOST_PASS},    // Right
        {0x3B00, HOST_SEEK_BACK, HOST_PASS},       // Left
        {TERMINAL_SHIFT_RIGHT, HOST_SEEK_FORWARD_LONG, HOST_PASS},
        {TERMINAL_SHIFT_LEFT, HOST_SEEK_BACK_LONG, HOST_PASS},
        {TERMINAL_KEYPAD_PLUS, HOST_LOUDER, HOST_PASS},
        {0x001B, HOST_PASS, HOST_PASS},  // the PC-98's own keys pass
        {0x3420, HOST_PASS, HOST_PASS},
        {0x1474, HOST_PASS, HOST_PASS},  // T
        {0x3A00, HOST_PASS, HOST_PASS},  // Up
        {0x2066, HOST_PASS, HOST_PASS},  // F
        {0x1051, HOST_PASS, HOST_PASS},  // Q: only the small q is the host's
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host_command_of_key(c.key, true), c.playing) << std::hex << c.key;
        EXPECT_EQ(host_command_of_key(c.key, false), c.otherwise) << std::hex << c.key;
    }
}

TEST(HostKeys, SequencesNcursesDoesNotKnow) {
    const std::pair<const char*, uint32_t> cases[] = {
        {"[1;2C", TERMINAL_SHIFT_RIGHT}, {"[1;2D", TERMINAL_SHIFT_LEFT}, {"Ok", TERMINAL_KEYPAD_PLUS},
        {"Om", TERMINAL_KEYPAD_MINUS},   {"[1;5C", 0},                   {"[1;2", 0},
    };
    for (auto [text, key] : cases) EXPECT_EQ(host_key_of_sequence(text, static_cast<int>(std::strlen(text))), key) << text;
}

}  // namespace
