#include "render/render_progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "common/play_time.h"

double render_clock_s() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int render_terminal_width() {
    winsize w{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col >= 20) return w.ws_col;
    return 80;
}

namespace {

std::string clock_text(double s) { return play_time_text(std::lround(s)); }

// Counts UTF-8 characters, not bytes, so a name's columns are right for
// the usual one-column scripts.
size_t columns(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

std::string cut_to(const std::string& s, size_t width) {
    if (columns(s) <= width) return s;
    std::string out;
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if ((c & 0xC0) != 0x80 && ++n > width) break;
        out += s[i];
    }
    return out;
}

}  // namespace

std::string render_progress_text(const RenderProgress& p, double now_s, int width) {
    constexpr int BAR = 20;
    const double elapsed = now_s - p.started_s;
    double fraction = p.total > 0 ? static_cast<double>(p.done) / p.total : 0;
    if (p.left_s >= 0 && p.music_s + p.left_s > 0) fraction = p.music_s / (p.music_s + p.left_s);
    const int filled = static_cast<int>(std::floor(std::min(std::max(fraction, 0.0), 1.0) * BAR));
    std::string text = "quelp-render: [" + std::string(filled, '#') + std::string(BAR - filled, '-') + "] ";
    char part[160];
    std::snprintf(part, sizeof part, "%d/%d songs | %.0f s of music", p.done, p.total, p.music_s);
    text += part;
    if (elapsed > 0.2 && p.music_s > 0) {
        const double speed = p.music_s / elapsed;
        std::snprintf(part, sizeof part, ", %.1fx", speed);
        text += part;
        text += p.left_s >= 0 ? " | " + clock_text(p.left_s / speed) + " left" : " | --:-- left";
    }
    if (!p.current.empty()) {
        text += " | ";
        for (size_t i = 0; i < p.current.size(); ++i) text += (i ? " " : "") + p.current[i];
    }
    // Two columns stay free: the "^C" a terminal echoes after the line then
    // stays on it (not wrapped onto the next), so clearing the line on the
    // signal takes the bar away.
    return cut_to(text, width > 2 ? static_cast<size_t>(width - 2) : 1);
}

void render_progress_draw(const std::string& text) {
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    std::fflush(stderr);
}

void render_progress_clear() {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

void render_progress_send(int fd, char what, double seconds) {
    char line[48];
    const int n = std::snprintf(line, sizeof line, "%c %.3f\n", what, seconds);
    // A parent that went away takes no more lines: nothing to tell.
    if (write(fd, line, static_cast<size_t>(n)) < 0) return;
}
