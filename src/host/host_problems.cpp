#include "host/host_problems.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "host/status/play_watch.h"
#include "host/terminal/host_terminal.h"
#include "sinks/sink_describe.h"
#include "sinks/sinks.h"

namespace {

// The silent synth's notice, told once a song loads; at the exit when the
// screen had the terminal then.
std::string g_song_notice;
bool g_notice_at_exit = false;

void collect(void* ctx, const char* message) { static_cast<std::vector<std::string>*>(ctx)->push_back(message); }

volatile sig_atomic_t g_wait_signal = 0;
void on_wait_signal(int sig) { g_wait_signal = sig; }
constexpr int WAIT_SIGNALS[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// Asks, then reads one key from the terminal with echo, line editing and the
// signal keys off (from before the question shows), so that Ctrl+C and
// Ctrl+\ come as keys and the terminal's modes are always put back: 0 to go
// on, 1 to quit, 128 + n when signal n came meanwhile.
int wait_for_key(const char* question) {
    termios saved{};
    if (tcgetattr(0, &saved) != 0) {
        std::fputs(question, stderr);
        return 0;
    }
    struct sigaction caught {}, before[std::size(WAIT_SIGNALS)];
    caught.sa_handler = on_wait_signal;
    sigemptyset(&caught.sa_mask);  // no SA_RESTART: the read ends on a signal
    g_wait_signal = 0;
    for (size_t i = 0; i < std::size(WAIT_SIGNALS); ++i) sigaction(WAIT_SIGNALS[i], &caught, &before[i]);
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(0, TCSANOW, &raw);
    std::fputs(question, stderr);
    unsigned char key[8] = {};
    ssize_t n = 0;
    do {
        n = read(0, key, 1);  // Ctrl+Z is no answer: the next key is
    } while (!g_wait_signal && ((n < 0 && errno == EINTR) || (n == 1 && key[0] == 0x1A)));
    bool quit = n == 1 && (key[0] == 'q' || key[0] == 'Q' || key[0] == 0x03 || key[0] == 0x1C);
    if (n == 1 && key[0] == 0x1B) {
        // Esc alone quits; a key that sends a sequence starting with Esc goes on.
        pollfd p{0, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            read(0, key + 1, sizeof key - 1);
        } else {
            quit = true;
        }
    }
    tcsetattr(0, TCSANOW, &saved);
    for (size_t i = 0; i < std::size(WAIT_SIGNALS); ++i) sigaction(WAIT_SIGNALS[i], &before[i], nullptr);
    if (g_wait_signal) return 128 + g_wait_signal;
    return quit ? 1 : 0;
}

}  // namespace

int host_list_ports() {
    std::vector<std::string> notes;
    for (const std::string& value : sinks_port_values(notes)) std::printf("%s\n", value.c_str());
    for (const std::string& note : notes) std::fprintf(stderr, "quelp: %s\n", note.c_str());
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

namespace {

// Standard error goes nowhere while it lives (when asked and a descriptor
// for it is to be had).
class QuietStderr {
public:
    explicit QuietStderr(bool quiet) {
        if (!quiet) return;
        std::fflush(stderr);
        saved_ = fcntl(2, F_DUPFD_CLOEXEC, 3);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ < 0 || null < 0 || dup2(null, 2) < 0) {
            if (null >= 0) close(null);
            if (saved_ >= 0) close(saved_);
            saved_ = -1;
            return;
        }
        close(null);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

}  // namespace

int host_configure_sinks(SinkRouter& r) {
    const SinkEnv env = sinks_environment();
    if (std::string wrong = sinks_check_environment(env); !wrong.empty()) {
        std::fprintf(stderr, "quelp: %s\n", wrong.c_str());
        return 1;
    }
    std::vector<std::string> problems;
    r.report = collect;
    r.report_ctx = &problems;
    {
        // What the sound libraries write on their own while they start (a
        // socket or pipe they could not make when no file descriptor is
        // left) is theirs, not the user's: shown only with QUELP_DEBUG. Our
        // own reasons are collected and told below.
        QuietStderr quiet(std::getenv("QUELP_DEBUG") == nullptr);
        sinks_configure(r, env);
    }
    r.report = nullptr;
    r.report_ctx = nullptr;
    // Without a sound device the synth still runs; the status line tells.
    const bool driver_chosen = env.count("QUELP_AUDIO_DRIVER") && !env.at("QUELP_AUDIO_DRIVER").empty();
    std::vector<std::string> waits;
    // That notice waits for a song: a run that plays nothing (a bad command
    // line, a missing file) was never going to sound.
    g_song_notice.clear();
    g_notice_at_exit = false;
    for (const std::string& p : problems) {
        const bool no_device = p.find("no sound device") != std::string::npos;
        if (driver_chosen || !no_device) waits.push_back(p);
        if (!driver_chosen && no_device) {
            g_song_notice = p;
        } else {
            std::fprintf(stderr, "%s\n", p.c_str());
        }
    }
    if (r.unusable) return 1;  // said above; nothing to play anyway to
    if (waits.empty() || !isatty(0) || !isatty(2)) return 0;
    return wait_for_key("quelp: press a key to play anyway, Esc to quit\n");
}

void host_problems_song_loading() {
    if (g_song_notice.empty()) return;
    if (terminal_taken()) {
        g_notice_at_exit = true;
    } else {
        std::fprintf(stderr, "%s\n", g_song_notice.c_str());
        g_song_notice.clear();
    }
}

void host_problems_at_exit() {
    if (g_notice_at_exit && !g_song_notice.empty()) std::fprintf(stderr, "%s\n", g_song_notice.c_str());
    g_notice_at_exit = false;
    g_song_notice.clear();
}

void host_problems_notice_on_load(PlayWatch* w) {
    // The preloader watches the loads only for a synth that sounds.
    if (w && !w->on_song_load) {
        w->on_song_load = [](void*, const std::string&) { host_problems_song_loading(); };
    } else {
        host_problems_song_loading();
    }
}
