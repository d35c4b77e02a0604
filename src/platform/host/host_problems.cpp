#include "platform/host/host_problems.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sinks/sink_describe.h"
#include "platform/sinks/sinks.h"

namespace {

void collect(void* ctx, const char* message) { static_cast<std::vector<std::string>*>(ctx)->push_back(message); }

// One key from the terminal in raw mode; true to go on, false to quit.
bool wait_for_key() {
    termios saved{};
    if (tcgetattr(0, &saved) != 0) return true;
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(0, TCSANOW, &raw);
    unsigned char key[8] = {};
    ssize_t n = read(0, key, 1);
    bool quit = n == 1 && (key[0] == 'q' || key[0] == 'Q' || key[0] == 0x03);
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
    return !quit;
}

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
    sinks_configure(r, env);
    r.report = nullptr;
    r.report_ctx = nullptr;
    // Without a sound device the synth still runs; the status line tells.
    const bool driver_chosen = env.count("QUELP_AUDIO_DRIVER") && !env.at("QUELP_AUDIO_DRIVER").empty();
    std::vector<std::string> waits;
    for (const std::string& p : problems) {
        if (driver_chosen || p.find("no sound device") == std::string::npos) waits.push_back(p);
    }
    for (const std::string& p : problems) std::fprintf(stderr, "%s\n", p.c_str());
    if (waits.empty() || !isatty(0) || !isatty(2)) return 0;
    std::fputs("quelp: press a key to play anyway, Esc to quit\n", stderr);
    return wait_for_key() ? 0 : 1;
}
