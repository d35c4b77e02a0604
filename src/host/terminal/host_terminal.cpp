// The terminal through ncursesw: taking and giving back the screen, drawing
// the PC-98 text screen over its graphics colours, and the plain console
// stream while the screen is not taken.
#include "host/terminal/host_terminal.h"

#include <curses.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <clocale>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "common/sjis.h"
#include "host/host_commands.h"
#include "host/host_reports.h"

namespace {

// Where the plain stream goes: standard output, unless a recording has it.
int g_stream_fd = 1;

}  // namespace

namespace {

enum ColourMode { COLOURS_NONE, COLOURS_8, COLOURS_256, COLOURS_DIRECT };

struct Terminal {
    SCREEN* screen = nullptr;
    FILE* tty = nullptr;  // /dev/tty when standard input or output is not the terminal
    bool taken = false;
    bool locale_ready = false;
    bool utf8 = false;
    ColourMode colours = COLOURS_NONE;
    // internal:
    bool redraw = true;  // the next render draws everything
    int64_t last_render_ms = 0;
    bool too_small = false;  // the terminal shrank below 80 x 25
    bool stream_cr = false;  // the stream's last chunk ended with CR
    int top = 0, left = 0;   // where the PC-98 screen's top-left cell is
    int cursor_row = -1, cursor_column = -1;  // terminal cell of the shown cursor, -1: hidden
    bool title_saved = false;  // the user's window title is on the terminal's stack
};

Terminal g_term;

int64_t monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void prepare_locale() {
    if (g_term.locale_ready) return;
    g_term.locale_ready = true;
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");  // the player's number formatting stays the PC's
    const char* codeset = nl_langinfo(CODESET);
    g_term.utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

bool terminal_size(int fd, int* columns, int* rows) {
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return false;
    *columns = ws.ws_col;
    *rows = ws.ws_row;
    return true;
}

// ---- colours ------------------------------------------------------------------

// Nearest colour of the xterm 256-colour set: the 6 x 6 x 6 cube or the grey ramp.
int xterm256(uint32_t rgb) {
    static const int levels[6] = {0, 95, 135, 175, 215, 255};
    int c[3] = {static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF), static_cast<int>(rgb & 0xFF)};
    int idx[3], dist = 0;
    for (int k = 0; k < 3; ++k) {
        int best = 0;
        for (int i = 1; i < 6; ++i) {
            if (std::abs(levels[i] - c[k]) < std::abs(levels[best] - c[k])) best = i;
        }
        idx[k] = best;
        dist += (levels[best] - c[k]) * (levels[best] - c[k]);
    }
    int grey = ((c[0] + c[1] + c[2]) / 3 - 8 + 5) / 10;
    grey = grey < 0 ? 0 : grey > 23 ? 23 : grey;
    int g = 8 + 10 * grey, gdist = 0;
    for (int k = 0; k < 3; ++k) gdist += (g - c[k]) * (g - c[k]);
    if (gdist < dist) return 232 + grey;
    return 16 + 36 * idx[0] + 6 * idx[1] + idx[2];
}

int terminal_colour(uint32_t rgb) {
    switch (g_term.colours) {
    case COLOURS_DIRECT: return static_cast<int>(rgb);
    case COLOURS_256: return xterm256(rgb);
    case COLOURS_8:
        return ((rgb >> 16 & 0xFF) >= 0x60 ? COLOR_RED : 0) | ((rgb >> 8 & 0xFF) >= 0x60 ? COLOR_GREEN : 0) |
               ((rgb & 0xFF) >= 0x60 ? COLOR_BLUE : 0);
    case COLOURS_NONE: break;
    }
    return 0;
}

int colour_pair(uint32_t fg, uint32_t bg) {
    if (g_term.colours == COLOURS_NONE) return 0;
    int pair = alloc_pair(terminal_colour(fg), terminal_colour(bg));
    return pair < 0 ? 0 : pair;
}

void choose_colours() {
    g_term.colours = COLOURS_NONE;
    if (!has_colors() || start_color() != OK) return;
    // ncurses reports a direct-colour terminal (terminfo "RGB") with 2^24 colours.
    if (COLORS >= 0x1000000) {
        g_term.colours = COLOURS_DIRECT;
    } else if (COLORS >= 256) {
        g_term.colours = COLOURS_256;
    } else if (COLORS >= 8) {
        g_term.colours = COLOURS_8;
    }
}

// ---- drawing ------------------------------------------------------------------

// A character for a terminal that cannot show it in its locale.
std::string ascii_stand_in(uint32_t cp) {
    if (cp == 0x2500 || cp == 0x2501 || cp == 0x2550) return "-";
    if (cp == 0x2502 || cp == 0x2503 || cp == 0x2551) return "|";
    if (cp >= 0x250C && cp <= 0x254B) return "+";
    return "?";
}

// Puts one glyph at the cursor of stdscr: text that should take `columns`
// terminal columns; a glyph whose terminal width differs is replaced.
void put_glyph(const std::string& utf8, int columns, attr_t attrs, int pair) {
    size_t pos = 0;
    uint32_t cp = utf8.empty() ? 0x20 : utf8_next(utf8, &pos);
    int width = wcwidth(static_cast<wchar_t>(cp));
    std::string text = utf8;
    std::string fill;
    if (!g_term.utf8 && cp >= 0x80) {
        text = ascii_stand_in(cp);
        width = 1;
        if (columns == 2) fill = text == "-" || text == "+" ? "-" : " ";
    } else if (columns == 2 && width == 1) {
        fill = sjis_right_fill(utf8);
    } else if (width != columns) {
        text = columns == 2 ? "??" : "?";
    }
    for (const std::string* s : {&text, &fill}) {
        size_t p = 0;
        while (p < s->size()) {
            wchar_t wc[2] = {static_cast<wchar_t>(utf8_next(*s, &p)), 0};
            cchar_t cc;
            setcchar(&cc, wc, attrs, 0, &pair);
            wadd_wch(stdscr, &cc);
        }
    }
}

void draw_cell(const TerminalCell& c, int column, int row) {
    if (c.cells == 0) return;
    attr_t attrs = A_NORMAL;
    if (c.blink) attrs |= A_BLINK;
    if (c.underline) attrs |= A_UNDERLINE;
    int pair = 0;
    if (g_term.colours == COLOURS_NONE) {
        if (c.reverse) attrs |= A_REVERSE;
    } else {
        // Reversed: the cell in the attribute colour, the strokes in the graphics behind.
        pair = c.reverse ? colour_pair(c.bg, c.fg) : colour_pair(c.fg, c.bg);
    }
    wmove(stdscr, row, column);
    put_glyph(c.text, c.cells, attrs, pair);
}

void show_too_small(int columns, int rows) {
    werase(stdscr);
    char line[96];
    std::snprintf(line, sizeof line, "quelp: the terminal must be at least 80 x 25 (it is %d x %d)", columns, rows);
    mvwaddnstr(stdscr, 0, 0, line, columns);
    curs_set(0);
    wrefresh(stdscr);
}

void give_back_at_exit() { terminal_give_back(); }

// ncurses notes a resize in its own SIGWINCH handler and reports it at the
// next key read; the handler put in front of it also wakes a foreground
// that sleeps, since the signal may reach any thread.
int g_resize_fd = -1;
struct sigaction g_curses_winch {};

void on_resize(int sig, siginfo_t* info, void* context) {
    const int saved = errno;
    if (g_curses_winch.sa_flags & SA_SIGINFO) {
        if (g_curses_winch.sa_sigaction) g_curses_winch.sa_sigaction(sig, info, context);
    } else if (g_curses_winch.sa_handler != SIG_DFL && g_curses_winch.sa_handler != SIG_IGN) {
        g_curses_winch.sa_handler(sig);
    }
    uint64_t one = 1;
    ssize_t n = write(g_resize_fd, &one, sizeof one);
    (void)n;
    errno = saved;
}

void watch_resize() {
    if (g_resize_fd >= 0) return;
    g_resize_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (g_resize_fd < 0) return;
    sigaction(SIGWINCH, nullptr, &g_curses_winch);
    struct sigaction sa {};
    sa.sa_sigaction = on_resize;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_SIGINFO;
    sigaction(SIGWINCH, &sa, nullptr);
}


}  // namespace

bool terminal_take() {
    if (g_term.taken) return true;
    prepare_locale();
    int out_fd = 1;
    if (!isatty(0) || !isatty(1)) {
        if (!g_term.tty) g_term.tty = std::fopen("/dev/tty", "r+");
        if (!g_term.tty) return false;  // no terminal: the plain stream stays
        out_fd = fileno(g_term.tty);
    }
    int columns = 0, rows = 0;
    if (terminal_size(out_fd, &columns, &rows) && (columns < TERMINAL_COLUMNS || rows < TERMINAL_ROWS)) {
        std::fprintf(stderr, "quelp: the terminal must be at least 80 x 25 (it is %d x %d)\n", columns, rows);
        terminal_plain_keys_start();
        return false;
    }
    if (!g_term.screen) {
        FILE* out = g_term.tty ? g_term.tty : stdout;
        FILE* in = g_term.tty ? g_term.tty : stdin;
        g_term.screen = newterm(nullptr, out, in);
        if (!g_term.screen) {
            const char* term = std::getenv("TERM");
            std::fprintf(stderr, "quelp: cannot use the terminal (TERM=%s)\n", term ? term : "");
            return false;
        }
        set_term(g_term.screen);
        std::atexit(give_back_at_exit);
        watch_resize();
    } else {
        set_term(g_term.screen);
        reset_prog_mode();
        // The terminal may have been resized while it was given back.
        if (columns > 0 && (columns != COLS || rows != LINES)) resizeterm(rows, columns);
    }
    set_escdelay(25);  // ESC alone must reach the player at once
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    leaveok(stdscr, FALSE);
    choose_colours();
    curs_set(0);
    clearok(curscr, TRUE);
    g_term.redraw = true;
    g_term.last_render_ms = 0;
    g_term.taken = true;
    host_reports_screen(true);
    return true;
}

void terminal_give_back() {
    terminal_plain_keys_stop();
    if (!g_term.taken) return;
    g_term.taken = false;
    curs_set(1);
    endwin();
    std::fflush(g_term.tty ? g_term.tty : stdout);
    host_reports_screen(false);
}

bool terminal_taken() { return g_term.taken; }
bool terminal_held() { return g_term.taken || terminal_plain_keys_on(); }

void terminal_beep() {
    if (g_term.taken) beep();
}
bool terminal_screen_active() { return g_term.taken; }
void terminal_note_resize() { g_term.redraw = true; }

// The taken screen's keys through ncurses; the plain stream's while it is not taken.
uint32_t terminal_read_key(int timeout_ms) {
    if (!terminal_screen_active()) return terminal_read_plain_key(timeout_ms);
    wtimeout(stdscr, timeout_ms);
    wint_t ch;
    int r = wget_wch(stdscr, &ch);
    if (r == KEY_CODE_YES) {
        if (ch == KEY_RESIZE) {
            terminal_note_resize();
            return TERMINAL_NOT_A_KEY;
        }
        const uint32_t k = terminal_key_of_keycode(static_cast<int>(ch));
        return k ? k : TERMINAL_NOT_A_KEY;
    }
    if (r != OK) return 0;
    if (ch == 0x1B) {
        // ncurses waited ESCDELAY for a sequence it knows; bytes that follow
        // at once belong to one it does not (Alt+key, an unknown function
        // key), which must not reach the player as the ESC key.
        wtimeout(stdscr, 0);
        wint_t more;
        char sequence[16];
        int length = 0;
        while (wget_wch(stdscr, &more) != ERR) {
            if (length < static_cast<int>(sizeof sequence)) sequence[length] = static_cast<char>(more);
            ++length;
        }
        if (length > 0) {
            const uint32_t host = host_key_of_sequence(sequence, length);
            return host ? host : TERMINAL_NOT_A_KEY;
        }
    }
    const uint32_t k = terminal_key_of_char(static_cast<uint32_t>(ch));
    return k ? k : TERMINAL_NOT_A_KEY;
}

bool terminal_redraw_pending() { return g_term.redraw; }

bool terminal_render_due() {
    if (!g_term.taken) return false;
    int64_t now = monotonic_ms();
    if (!g_term.redraw && now - g_term.last_render_ms < 16) return false;
    g_term.last_render_ms = now;
    int rows, columns;
    getmaxyx(stdscr, rows, columns);
    if (columns < TERMINAL_COLUMNS || rows < TERMINAL_ROWS) {
        // Until the terminal grows again: one clear line instead of a garbled screen.
        if (g_term.redraw) show_too_small(columns, rows);
        g_term.redraw = false;
        g_term.too_small = true;
        return false;
    }
    if (g_term.too_small) {
        g_term.too_small = false;
        g_term.redraw = true;
    }
    return true;
}

int terminal_render_wait_ms() {
    if (g_term.redraw) return 0;
    int64_t left = g_term.last_render_ms + 16 - monotonic_ms();
    return left > 0 ? static_cast<int>(left) : 0;
}

int terminal_input_fd() {
    if (g_term.taken) return g_term.tty ? fileno(g_term.tty) : 0;
    return terminal_plain_input_fd();
}

int terminal_resize_fd() { return g_resize_fd; }

bool terminal_take_resize() {
    uint64_t count = 0;
    return g_resize_fd >= 0 && read(g_resize_fd, &count, sizeof count) == sizeof count && count > 0;
}

void terminal_draw(const TerminalFrame& frame) {
    uint32_t rows = frame.rows_changed;
    if (g_term.redraw) {
        werase(stdscr);
        clearok(curscr, TRUE);
        rows = ~0u;
    }
    g_term.redraw = false;
    for (int r = 0; r < TERMINAL_ROWS; ++r) {
        if (!(rows & (1u << r))) continue;
        for (int c = 0; c < TERMINAL_COLUMNS; ++c)
            draw_cell(frame.cell[r * TERMINAL_COLUMNS + c], g_term.left + c, g_term.top + r);
    }
    g_term.cursor_row = g_term.cursor_column = -1;
    if (frame.cursor_visible && frame.cursor_column >= 0 && frame.cursor_column < TERMINAL_COLUMNS &&
        frame.cursor_row >= 0 && frame.cursor_row < TERMINAL_ROWS) {
        g_term.cursor_row = g_term.top + frame.cursor_row;
        g_term.cursor_column = g_term.left + frame.cursor_column;
    }
    terminal_refresh();
}

void terminal_refresh() {
    if (g_term.cursor_row >= 0) {
        wmove(stdscr, g_term.cursor_row, g_term.cursor_column);
        curs_set(1);
    } else {
        curs_set(0);
    }
    wrefresh(stdscr);
}

void terminal_set_origin(int top, int left) {
    if (top == g_term.top && left == g_term.left) return;
    g_term.top = top;
    g_term.left = left;
    g_term.redraw = true;
}

bool terminal_geometry(int* columns, int* rows) {
    if (!g_term.taken) return false;
    getmaxyx(stdscr, *rows, *columns);
    return true;
}

void terminal_put_text(int row, int column, const std::string& utf8, int width, uint32_t fg, uint32_t bg) {
    int rows, columns;
    getmaxyx(stdscr, rows, columns);
    if (row < 0 || row >= rows || column < 0 || column >= columns) return;
    if (column + width > columns) width = columns - column;
    std::wstring text;
    int used = 0;
    for (size_t p = 0; p < utf8.size() && used < width;) {
        uint32_t cp = utf8_next(utf8, &p);
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) cp = '?';
        if (!g_term.utf8 && cp >= 0x80) cp = cp == 0x2192 ? '>' : '?';
        int w = wcwidth(static_cast<wchar_t>(cp));
        if (w < 1) continue;
        if (used + w > width) break;
        text.push_back(static_cast<wchar_t>(cp));
        used += w;
    }
    text.append(static_cast<size_t>(width - used), L' ');
    int pair = colour_pair(fg, bg);  // passed whole: extended pairs pass 32767
    wattr_set(stdscr, A_NORMAL, static_cast<short>(pair), &pair);
    mvwaddnwstr(stdscr, row, column, text.c_str(), static_cast<int>(text.size()));
    wattr_set(stdscr, A_NORMAL, 0, nullptr);
}

// A terminal that can show a window title: one named, and not the dumb
// one (which would print the sequence as text).
static bool terminal_has_title() {
    const char* term = std::getenv("TERM");
    return term && *term && std::strcmp(term, "dumb") != 0;
}

void terminal_set_title(const std::string& utf8) {
    if (!g_term.taken || !terminal_has_title()) return;
    std::string title;
    for (size_t p = 0; p < utf8.size();) {
        size_t start = p;
        uint32_t cp = utf8_next(utf8, &p);
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) continue;  // nothing that could end the sequence
        if (cp == 0xFFFD) {
            // A byte that is no UTF-8 (a raw C1 byte such as 0x9C would
            // end the sequence on some terminals): the replacement character.
            utf8_append(title, cp);
            continue;
        }
        title.append(utf8, start, p - start);
    }
    FILE* out = g_term.tty ? g_term.tty : stdout;
    if (!g_term.title_saved) std::fputs("\033[22;2t", out);  // the terminal keeps the user's title
    g_term.title_saved = true;
    std::fprintf(out, "\033]2;%s\007", title.c_str());
    std::fflush(out);
}

void terminal_restore_title() {
    if (!g_term.title_saved) return;
    g_term.title_saved = false;
    FILE* out = g_term.tty ? g_term.tty : stdout;
    std::fputs("\033[23;2t", out);
    std::fflush(out);
}

void terminal_stream_to_stderr() { g_stream_fd = 2; }

void terminal_write_stream(const char* bytes, size_t length) {
    prepare_locale();
    // CR passes only as part of CR LF; a lone CR from a file would let text
    // overwrite what is already on the line.
    std::string sjis;
    if (g_term.stream_cr) sjis = length > 0 && bytes[0] == '\n' ? "\r" : "\x0D\x01";
    g_term.stream_cr = false;
    for (size_t i = 0; i < length; ++i) {
        if (bytes[i] != '\r') {
            sjis.push_back(bytes[i]);
        } else if (i + 1 == length) {
            g_term.stream_cr = true;
        } else if (bytes[i + 1] == '\n') {
            sjis.push_back('\r');
        } else {
            sjis.append("\x0D\x01");  // marked: shown as a visible CR below
        }
    }
    std::string utf8;
    for (size_t start = 0;;) {
        size_t mark = sjis.find("\x0D\x01", start);
        utf8 += sjis_to_utf8(sjis.data() + start, (mark == std::string::npos ? sjis.size() : mark) - start, true);
        if (mark == std::string::npos) break;
        utf8 += "\xe2\x90\x8d";  // ␍
        start = mark + 2;
    }
    std::string out = utf8;
    if (!g_term.utf8) {
        const char* codeset = nl_langinfo(CODESET);
        std::string target = std::string(codeset ? codeset : "ASCII") + "//TRANSLIT";
        iconv_t cd = iconv_open(target.c_str(), "UTF-8");
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            out.clear();
            std::vector<char> buf(utf8.size() * 4 + 16);
            char* in = utf8.data();
            size_t in_left = utf8.size();
            while (in_left > 0) {
                char* o = buf.data();
                size_t o_left = buf.size();
                size_t r = iconv(cd, &in, &in_left, &o, &o_left);
                out.append(buf.data(), static_cast<size_t>(o - buf.data()));
                if (r == static_cast<size_t>(-1) && in_left > 0) {
                    out.push_back('?');  // not in the locale's character set
                    size_t pos = static_cast<size_t>(in - utf8.data());
                    utf8_next(utf8, &pos);
                    size_t skip = pos - static_cast<size_t>(in - utf8.data());
                    in += skip;
                    in_left -= skip;
                }
            }
            iconv_close(cd);
        }
    }
    for (size_t done = 0; done < out.size();) {
        ssize_t n = write(g_stream_fd, out.data() + done, out.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}
