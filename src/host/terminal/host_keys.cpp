// Terminal keys as PC-98 keys: each key carries the scan code of the key in
// the same place on the PC-98's JIS keyboard, and the character it types.
#include "host/terminal/host_keys.h"

#include <curses.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "host/host_commands.h"
#include "pc98/machine.h"

namespace {

uint32_t key(unsigned scan, unsigned ch) { return scan << 8 | ch; }

// Scan codes of the printable characters, JIS layout: the top row
// 1-0 - ^ ¥ (0x01-0x0D), Q-P @ [ (0x10-0x1B), A-L ; : ] (0x1D-0x28),
// Z-M , . / _ (0x29-0x33), space 0x34. Shifted characters share their key.
// FIXME: the PC-98's own legends for ^ @ and their shifted characters are
// taken as on the JIS 106 keyboard (^ ~, @ `).
unsigned scan_of_printable(char c) {
    static const char* const rows[] = {
        "1234567890-^\\",  // 0x01
        "qwertyuiop@[",    // 0x10
        "asdfghjkl;:]",    // 0x1D
        "zxcvbnm,./_",     // 0x29
    };
    static const char* const shifted[] = {
        "!\"#$%&'()\x01=~|",  // '0' has no shifted character (\x01 never matches)
        "QWERTYUIOP`{",
        "ASDFGHJKL+*}",
        "ZXCVBNM<>?\x01",
    };
    static const unsigned first[] = {0x01, 0x10, 0x1D, 0x29};
    for (int r = 0; r < 4; ++r) {
        for (int i = 0; rows[r][i]; ++i) {
            if (rows[r][i] == c || shifted[r][i] == c) return first[r] + static_cast<unsigned>(i);
        }
    }
    return 0xFF;
}

// Plain-stream mode reads raw bytes from standard input when the screen is
// not taken (a terminal too small, or not a terminal at all).
bool g_stdin_ended = false;
// The modes the user had while plain mode has its own.
bool g_plain_keys = false;
termios g_plain_saved{};

}  // namespace

int terminal_plain_input_fd() { return g_stdin_ended ? -1 : 0; }

uint32_t terminal_read_plain_key(int timeout_ms) {
    if (g_stdin_ended) {
        if (timeout_ms > 0) usleep(static_cast<useconds_t>(timeout_ms) * 1000);
        return 0;
    }
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return 0;
    unsigned char b;
    if (read(0, &b, 1) != 1) {
        g_stdin_ended = true;
        return 0;
    }
    if (b == 0x1B) {
        // Bytes that follow at once make a function key's sequence, which
        // must not reach the player as the ESC key.
        char sequence[16];
        int length = 0;
        pollfd more{0, POLLIN, 0};
        while (poll(&more, 1, 25) > 0 && read(0, &b, 1) == 1) {
            if (length < static_cast<int>(sizeof sequence)) sequence[length] = static_cast<char>(b);
            ++length;
        }
        if (length > 0) {
            const uint32_t host = host_key_of_sequence(sequence, length);
            return host ? host : TERMINAL_NOT_A_KEY;
        }
        b = 0x1B;
    }
    const uint32_t k = terminal_key_of_char(b);
    return k ? k : TERMINAL_NOT_A_KEY;
}

uint32_t terminal_read_whole_key(int timeout_ms) {
    if (g_stdin_ended) return TERMINAL_NOT_A_KEY;
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return 0;
    unsigned char first;
    if (read(0, &first, 1) != 1) {
        g_stdin_ended = true;
        return TERMINAL_NOT_A_KEY;
    }
    // The bytes that follow at once are the rest of the key's sequence.
    bool sequence = false;
    unsigned char rest[64];
    pollfd more{0, POLLIN, 0};
    while (poll(&more, 1, 25) > 0 && read(0, rest, sizeof rest) > 0) sequence = true;
    if (sequence) return TERMINAL_NOT_A_KEY;
    const uint32_t k = terminal_key_of_char(first);
    return k ? k : TERMINAL_NOT_A_KEY;
}

void terminal_plain_keys_start() {
    if (g_plain_keys || !isatty(0) || tcgetattr(0, &g_plain_saved) != 0) return;
    termios t = g_plain_saved;
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSADRAIN, &t) == 0) g_plain_keys = true;
}

void terminal_plain_keys_stop() {
    if (!g_plain_keys) return;
    tcsetattr(0, TCSADRAIN, &g_plain_saved);
    g_plain_keys = false;
}

bool terminal_plain_keys_on() { return g_plain_keys; }

uint32_t terminal_key_of_char(uint32_t ch) {
    switch (ch) {
    case 0x1B: return key(0x00, 0x1B);
    case 0x08:
    case 0x7F: return key(0x0E, 0x08);
    case 0x09: return key(0x0F, 0x09);
    case 0x0A:
    case 0x0D: return key(0x1C, 0x0D);
    case 0x1C: return KEY_STOP;  // Ctrl+backslash
    case 0x20: return key(0x34, 0x20);
    case 0x00: return key(0x1A, 0x00);  // Ctrl+@
    case 0x1D: return key(0x28, 0x1D);  // Ctrl+]
    case 0x1E: return key(0x0C, 0x1E);  // Ctrl+^
    case 0x1F: return key(0x33, 0x1F);  // Ctrl+_
    default: break;
    }
    if (ch >= 0x01 && ch <= 0x1A) return key(scan_of_printable(static_cast<char>('a' + ch - 1)), ch);  // Ctrl+letter
    if (ch >= 0x21 && ch <= 0x7E) {
        unsigned scan = scan_of_printable(static_cast<char>(ch));
        return scan == 0xFF ? 0 : key(scan, ch);
    }
    return 0;
}

uint32_t terminal_key_of_keycode(int k) {
    if (k >= KEY_F(1) && k <= KEY_F(10)) return key(0x62u + static_cast<unsigned>(k - KEY_F(1)), 0);
    if (k >= KEY_F(13) && k <= KEY_F(22)) return key(0x82u + static_cast<unsigned>(k - KEY_F(13)), 0);  // Shift
    if (k >= KEY_F(25) && k <= KEY_F(34)) return key(0x92u + static_cast<unsigned>(k - KEY_F(25)), 0);  // Ctrl
    switch (k) {
    case KEY_F(11):
    case KEY_END:
    case KEY_SELECT: return key(0x3F, 0);  // HELP
    case KEY_F(12): return key(0x35, 0xF1);  // the shell key, on XFER's scan code
    case KEY_NPAGE: return key(0x36, 0);     // ROLL UP
    case KEY_PPAGE: return key(0x37, 0);     // ROLL DOWN
    case KEY_IC: return key(0x38, 0);
    case KEY_DC: return key(0x39, 0);
    case KEY_UP: return key(0x3A, 0);
    case KEY_LEFT: return key(0x3B, 0);
    case KEY_RIGHT: return key(0x3C, 0);
    case KEY_DOWN: return key(0x3D, 0);
    case KEY_HOME:
    case KEY_FIND: return key(0x3E, 0);  // HOME CLR
    case KEY_BACKSPACE: return key(0x0E, 0x08);
    case KEY_ENTER: return key(0x1C, 0x0D);
    case KEY_BTAB: return key(0x0F, 0x09);
    case KEY_SRIGHT: return TERMINAL_SHIFT_RIGHT;
    case KEY_SLEFT: return TERMINAL_SHIFT_LEFT;
    default: return 0;
    }
}
