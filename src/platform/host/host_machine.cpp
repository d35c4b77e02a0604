#include "platform/host/host_machine.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_fs.h"
#include "platform/host/exit_line.h"
#include "platform/host/host_problems.h"
#include "platform/host/host_status.h"
#include "platform/host/host_terminal.h"
#include "platform/log.h"
#include "platform/machine_start_up.h"
#include "platform/sinks/sinks.h"

namespace {

// The CPU's interrupt flag of the running thread: the foreground's, or the
// interrupt thread's while it runs a handler.
thread_local bool t_interrupt_flag = true;
thread_local bool t_is_interrupt_thread = false;
thread_local int t_nesting = 0;

constexpr int MAX_NESTING = 64;

// How far the interrupt thread may fall behind the timer and still run the
// handler once for every period it missed.
constexpr MachineTime TIMER_CATCH_UP_LIMIT = 20 * TIME_UNITS_PER_MS;

// Periods of counter 0 that ended while the host kept this thread from
// running, beyond the one request the interrupt controller holds for them.
thread_local uint32_t t_timer_owed = 0;

// Brings counter 0 up to now. A PC-98 never wakes late; the host may. When
// this thread is behind by less than the limit with IRQ 0 unmasked, the
// periods it missed are owed to the handler, which then runs once for each,
// back to back, so the song keeps its time. Further behind, or masked, the
// missed periods collapse into one request, as the hardware's do.
void advance_timer(Pc98Bus& bus, MachineTime now) {
    const MachineTime next = pit_next_irq0(bus.pit);
    if (!(bus.pic.imr & 0x01) && next <= now && now - next < TIMER_CATCH_UP_LIMIT) {
        const MachineTime period = static_cast<MachineTime>(pit_period_counts(bus.pit.counter[0])) *
                                   (TIME_UNITS_PER_SECOND / pit_clock_hz(bus.pit));
        t_timer_owed += static_cast<uint32_t>((now - next) / period);
    } else if (next <= now) {
        t_timer_owed = 0;
    }
    pit_advance(bus.pit, now);
}

// Raises IRQ 0 for one owed period when nothing else is pending.
bool raise_owed_timer(Pc98Bus& bus) {
    if (t_timer_owed == 0) return false;
    if (bus.pic.imr & 0x01) {
        t_timer_owed = 0;
        return false;
    }
    --t_timer_owed;
    pic_raise(bus.pic, 0);
    return true;
}

int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

HostMachine::HostMachine() : start_ns_(steady_ns()), key_buffer_{} {}

HostMachine::~HostMachine() { stop(); }

MachineTime HostMachine::now() {
    int64_t ns = steady_ns() - start_ns_;
    return ns / 1000 * TIME_UNITS_PER_US + (ns % 1000) * TIME_UNITS_PER_US / 1000;
}

// The foreground holds the CPU while interrupts are disabled; with them
// enabled it takes the CPU for each access, so no access runs beside a handler.
void HostMachine::lock_bus() {
    if (t_interrupt_flag && !t_is_interrupt_thread) cpu_.lock();
}

void HostMachine::unlock_bus() {
    if (t_interrupt_flag && !t_is_interrupt_thread) cpu_.unlock();
    bus_writes_.fetch_add(1, std::memory_order_relaxed);
}

void HostMachine::after_port_access() {
    if (t_is_interrupt_thread) {
        deliver_interrupts();
    } else {
        wake_.notify_one();  // the access may have changed the timer or the mask
    }
}

void HostMachine::cli() {
    if (!t_interrupt_flag) return;
    if (!t_is_interrupt_thread) cpu_.lock();
    t_interrupt_flag = false;
}

void HostMachine::sti() {
    if (t_interrupt_flag) return;
    t_interrupt_flag = true;
    if (t_is_interrupt_thread) {
        deliver_interrupts();
    } else {
        cpu_.unlock();
        wake_.notify_one();
    }
}

// On the interrupt thread, with the CPU held: every due interrupt whose
// delivery the interrupt flag allows, nested over the running handler.
void HostMachine::deliver_interrupts() {
    while (t_interrupt_flag) {
        advance_timer(bus, now());
        int irq = pic_pending(bus.pic);
        if (irq < 0 && !(bus.pic.isr & 0x01) && raise_owed_timer(bus)) irq = pic_pending(bus.pic);
        if (irq < 0) return;
        if (t_nesting >= MAX_NESTING) {
            dev_warn("host: interrupt nesting deeper than %d, request held", MAX_NESTING);
            return;
        }
        pic_acknowledge(bus.pic, irq);
        InterruptHandler h = vectors[bus.pic.vector_base + irq];
        ++t_nesting;
        t_interrupt_flag = false;
        if (h) h();
        t_interrupt_flag = true;
        --t_nesting;
    }
}

void HostMachine::interrupt_thread() {
    t_is_interrupt_thread = true;
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    // A real-time priority keeps the wake-ups on time on a busy host; where
    // the host does not grant it, the thread runs at normal priority.
    sched_param priority{};
    priority.sched_priority = 10;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
    while (running_.load()) {
        MachineTime due = INT64_MAX;
        uint64_t seen = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(cpu_);
            advance_timer(bus, now());
            if (pic_pending(bus.pic) >= 0) {
                t_interrupt_flag = true;
                deliver_interrupts();
            }
            if (!(bus.pic.imr & 0x01)) due = pit_next_irq0(bus.pit);
            // Taken while the foreground is kept off the bus: an access it
            // makes after this (an unmask, a new count) is one the wait below
            // sees, even when its wake-up comes before the wait begins.
            seen = bus_writes_.load();
        }
        std::unique_lock<std::mutex> lock(wake_mutex_);
        if (!running_.load()) break;
        if (due == INT64_MAX) {
            wake_.wait_for(lock, std::chrono::milliseconds(5),
                           [&] { return bus_writes_.load() != seen || !running_.load(); });
        } else {
            MachineTime wait = due - now();
            if (wait > 0) {
                auto ns = std::chrono::nanoseconds(wait / TIME_UNITS_PER_US * 1000 +
                                                   wait % TIME_UNITS_PER_US * 1000 / TIME_UNITS_PER_US);
                wake_.wait_for(lock, ns, [&] { return bus_writes_.load() != seen || !running_.load(); });
            }
        }
    }
}

void HostMachine::start() {
    if (running_.exchange(true)) return;
    thread_ = std::thread([this] { interrupt_thread(); });
}

void HostMachine::stop() {
    if (!running_.exchange(false)) return;
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void HostMachine::poll_terminal(int timeout_ms) {
    if (int sig = pending_signal.exchange(0); sig != 0 && on_terminate) on_terminate(128 + sig);
    if (terminal_taken()) terminal_render(*this);
    if (key_count_ >= 16) return;
    uint32_t key = terminal_read_key(timeout_ms);
    if (key == 0) return;
    if (key & 0x10000) {  // STOP: interrupt 06h on the foreground
        InterruptHandler h = vectors[VECTOR_STOP_KEY];
        if (h) h();
        return;
    }
    key_buffer_[key_count_++] = key;
}

uint16_t HostMachine::key_bios(uint8_t function) {
    for (;;) {
        if (key_count_ > 0) {
            auto key = static_cast<uint16_t>(key_buffer_[0]);
            --key_count_;
            std::memmove(key_buffer_, key_buffer_ + 1, sizeof(uint32_t) * key_count_);
            return key;
        }
        poll_terminal(1);
        if (function == 5 && key_count_ == 0) return 0;
    }
}

void HostMachine::delay_ms(uint16_t ms) {
    int64_t end = steady_ns() + static_cast<int64_t>(ms) * 1'000'000;
    for (;;) {
        int64_t left = end - steady_ns();
        if (left <= 0) break;
        if (terminal_taken()) terminal_render(*this);
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<int64_t>(left, 5'000'000)));
    }
}

// The player hides the function-key row when it sets up its full screen and
// shows it again when it gives the screen back (before a child, at the exit).
void HostMachine::function_row_changed(bool shown) {
    if (shown) {
        terminal_give_back();
    } else {
        terminal_take();
    }
}

void HostMachine::beep() {
    if (terminal_taken()) {
        terminal_beep();
    } else {
        terminal_write_stream("\a", 1);
    }
}

void HostMachine::text_stream(const char* bytes, size_t length) {
    if (!terminal_taken()) terminal_write_stream(bytes, length);
}

// A command line is run by /bin/sh, whose quoting the player writes it for,
// whatever shell the user has; COMSPEC, else SHELL, is the shell the user
// gets when the player starts one to type into.
int HostMachine::run_child(const char* command_line, const char* const* parameters) {
    const bool interactive = !command_line || !*command_line;
    const char* shell = std::getenv("COMSPEC");
    if (!shell || !*shell) shell = std::getenv("SHELL");
    if (!shell || !*shell || !interactive) shell = "/bin/sh";
    std::vector<const char*> argv = {shell};
    if (!interactive) {
        argv.push_back("-c");
        argv.push_back(command_line);
        argv.push_back("quelp");  // $0 of the line
        for (const char* const* p = parameters; p && *p; ++p) argv.push_back(*p);
    }
    argv.push_back(nullptr);
    std::string dir = dosfs_current_host_dir(*dos);
    bool was_taken = terminal_taken();
    if (was_taken) terminal_give_back();
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
        execv(shell, const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (was_taken) terminal_take();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void HostMachine::exit(int code) {
    stop();
    // Recordings are written here: _Exit runs no destructors.
    const bool recording_lost = sinks_finish(sinks_router(), now()) == SINK_E_WRITE;
    host_status_end();
    terminal_give_back();
    std::fflush(stdout);
    // A run that would have ended well but lost its recording says so.
    if (recording_lost && (code == 0 || code == 10)) {
        std::fprintf(stderr, "quelp: a recording could not be written whole (exit code %d)\n", HOST_EXIT_RECORDING);
        code = HOST_EXIT_RECORDING;
    } else if (play_watch) {
        if (std::string line = host_exit_line(*play_watch, code); !line.empty()) std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::_Exit(code);
}

const char* HostMachine::getenv(const char* name) { return std::getenv(name); }

namespace {

HostMachine* g_host = nullptr;

void on_signal(int sig) {
    if (g_host) g_host->pending_signal.store(sig);
}

}  // namespace

int host_run(int argc, char** argv, int (*player_main)(int, char**)) {
    static HostMachine host;
    g_host = &host;
    // File and port sinks work on threads of their own; the synth plays each
    // message at its machine time on this machine's clock.
    sinks_router().threaded = true;
    sinks_router().clock = SinkClock{[](void* ctx) { return static_cast<HostMachine*>(ctx)->now(); }, &host};
    // Problems with the sinks are told before the machine starts up.
    if (int code = host_configure_sinks(sinks_router()); code != 0) return code;
    MachineStartUp how;
    how.sinks_from_environment = false;
    machine_start_up(host, how);
    sinks_install(sinks_router(), host.bus);
    machine_install(&host);
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    host.start();

    // The words reach the player in DOS form, the program's own first.
    std::vector<std::string> args(argv, argv + argc);
    if (std::string program = machine_program_dos_path(host); !args.empty() && !program.empty()) args[0] = program;
    for (size_t i = 1; i < args.size(); ++i) args[i] = machine_dos_word(host, args[i]);
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    host_status_install(host, sinks_router(), std::vector<std::string>(args.begin() + 1, args.end()),
                        n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string());
    std::vector<char*> dos_argv;
    for (std::string& a : args) dos_argv.push_back(a.data());
    dos_argv.push_back(nullptr);
    int code = player_main(argc, dos_argv.data());
    host.exit(code);
}
