#include "host/host_signals.h"

#include <signal.h>

namespace {

std::atomic<int>* g_end_request = nullptr;
void (*g_wake)() = nullptr;
std::atomic<bool> g_stop{false};
std::atomic<bool> g_continue{false};

constexpr int END_SIGNALS[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

void wake() {
    if (g_wake) g_wake();
}
void on_end(int sig) {
    if (g_end_request) g_end_request->store(sig);
    wake();
}
void on_stop(int) {
    g_stop.store(true);
    wake();
}
void on_continue(int) {
    g_continue.store(true);
    wake();
}
// A reader that went away (a log to a pipe) fails the write, which the sink
// tells; the program goes on. A handler, not SIG_IGN: a child started
// later gets the default back when it runs its program.
void on_broken_pipe(int) {}

void set_handler(int sig, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
}

}  // namespace

void host_signals_install(std::atomic<int>* end_request, void (*wake_foreground)()) {
    g_end_request = end_request;
    g_wake = wake_foreground;
    for (int sig : END_SIGNALS) set_handler(sig, on_end);
    set_handler(SIGTSTP, on_stop);
    set_handler(SIGCONT, on_continue);
    set_handler(SIGPIPE, on_broken_pipe);
}

bool host_signals_take_stop() { return g_stop.exchange(false); }
bool host_signals_take_continue() { return g_continue.exchange(false); }

void host_signals_stop_now() {
    g_continue.store(false);
    raise(SIGSTOP);
}

void host_signals_child_begin() {
    set_handler(SIGINT, SIG_IGN);
    set_handler(SIGQUIT, SIG_IGN);
}

void host_signals_child_end() {
    set_handler(SIGINT, on_end);
    set_handler(SIGQUIT, on_end);
    g_stop.store(false);
    g_continue.store(false);
}

void host_signals_child_defaults() {
    for (int sig : END_SIGNALS) signal(sig, SIG_DFL);
    signal(SIGTSTP, SIG_DFL);
    signal(SIGCONT, SIG_DFL);
}
