#include "host/host_machine.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/log.h"
#include "host/host_preload.h"
#include "host/host_problems.h"
#include "host/host_reports.h"
#include "host/host_signals.h"
#include "host/status/exit_line.h"
#include "host/status/host_status.h"
#include "host/status/play_watch.h"
#include "host/terminal/host_terminal.h"
#include "pc98/dos/dos_fs.h"
#include "sinks/sinks.h"

namespace {

// The CPU's interrupt flag of the foreground thread. The interrupt thread
// keeps its own in irq_cpu_.
thread_local bool t_interrupt_flag = true;
thread_local bool t_is_interrupt_thread = false;

// armed_due_ while the interrupt thread runs a pass or has been woken.
constexpr MachineTime ARMED_RUNNING = INT64_MIN;

// How often a foreground waiting for the CPU looks for a request to end.
constexpr int64_t END_LOOK_NS = 20'000'000;
// The longest sleep of a handler that waits for a slow line.
constexpr MachineTime LINE_WAIT_SLICE = 5 * TIME_UNITS_PER_MS;

// How long the interrupt thread lets a foreground whose turn it is take the CPU.
constexpr int64_t FOREGROUND_TURN_NS = 200'000;
// How long a stop of the process waits for the sinks to pass on what was
// sent before it (the sound-off set): long enough for a queued sink woken at
// once, short enough that a stuck output never holds the stop back.
constexpr int64_t SUSPEND_SETTLE_US = 200'000;

}  // namespace

// Brings counter 0 up to now on the interrupt thread, with the CPU held.
// Every period that ended while the thread could not run is owed and
// requested again as soon as the controller holds no request (see
// timer_catch_up.h).
MachineTime host_advance_timer(void* ctx) {
    auto& h = *static_cast<HostMachine*>(ctx);
    const MachineTime now = h.now();
    Pit& pit = h.bus.pit;
    Pic& pic = h.bus.pic;
    // A count programmed since: the periods owed were on the old count's
    // grid; what ended on the new one is counted from its start.
    if (pit.counter[0].start != h.counter_start_seen_) {
        h.counter_start_seen_ = pit.counter[0].start;
        h.catch_up_.owed = 0;
    }
    const TimerView view{pit_next_irq0(pit),
                         static_cast<MachineTime>(pit_period_counts(pit.counter[0])) * pit.clock_period,
                         pic_line_masked(pic, IRQ_TIMER), pic_line_requested(pic, IRQ_TIMER)};
    if (timer_catch_up(h.catch_up_, view, now)) {
        h.timer_rebases_.store(h.catch_up_.rebases, std::memory_order_relaxed);
        dev_warn("host: the timer fell more than %lld s behind (the process was stopped); it goes on from now",
                 static_cast<long long>(TIMER_CATCH_UP_BOUND / TIME_UNITS_PER_SECOND));
    }
    pit_advance(pit, now);
    if (timer_take_owed(h.catch_up_, pic_line_masked(pic, IRQ_TIMER), pic_line_requested(pic, IRQ_TIMER))) pic_raise(pic, 0);
    return now;
}

// A timer interrupt taken late stands for the oldest period not yet served:
// the one the owed periods and the request come after. Its handler's clock
// starts at that period's end, and every port access moves it on by the
// virtual machine's charge (handler_device_time). Another line's interrupt
// starts at the host's time, or goes on with the clock of the handler it
// interrupted.
void host_enter_handler(void* ctx, int irq) {
    auto& h = *static_cast<HostMachine*>(ctx);
    const MachineTime now = h.now();
    MachineTime start = h.irq_cpu_.nesting > 1 ? h.irq_clock_ : now;
    if (irq == 0) {
        const Pit& pit = h.bus.pit;
        const MachineTime next = pit_next_irq0(pit);
        const MachineTime period = static_cast<MachineTime>(pit_period_counts(pit.counter[0])) * pit.clock_period;
        if (next != PIT_NEVER) start = timer_served_edge(next, period, h.catch_up_.owed);
    }
    h.irq_clock_ = std::max(start, h.device_floor_);
}

bool host_foreground_waiting(void* ctx) {
    return static_cast<HostMachine*>(ctx)->foreground_waiting_since_.load(std::memory_order_relaxed) >= 0;
}

HostMachine::HostMachine()
    : source_{host_advance_timer, host_foreground_waiting, this, host_enter_handler},
      armed_due_(ARMED_RUNNING), start_ns_(monotonic_ns()), key_buffer_{} {
    cpu_lock_init(cpu_);
    wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

HostMachine::~HostMachine() {
    stop();
    if (wake_fd_ >= 0) close(wake_fd_);
    cpu_lock_destroy(cpu_);
}

MachineTime HostMachine::now() { return real_now() + seek_offset_.load(std::memory_order_relaxed); }

MachineTime HostMachine::real_now() const {
    int64_t ns = monotonic_ns() - start_ns_;
    return ns / 1000 * TIME_UNITS_PER_US + (ns % 1000) * TIME_UNITS_PER_US / 1000;
}

// With the CPU held: the machine's clock moves on by `by` at once. The timer
// periods of the stretch are owed and run back to back (the catch-up's
// bound does not drop them); the sinks hold their notes back and hear the
// song from the new place with no gap (sinks_hold_notes).
void HostMachine::jump(MachineTime by, MachineTime cut_from) {
    const MachineTime from = now();
    sinks_hold_notes(sinks_router(), cut_from < 0 ? from : cut_from, from + by, true);
    seek_offset_.fetch_add(by, std::memory_order_relaxed);
    host_status_clock_moved(by);
    catch_up_.unbounded_until = from + by + TIMER_CATCH_UP_BOUND;
    armed_due_.store(ARMED_RUNNING, std::memory_order_relaxed);
    timer_seq_.fetch_add(1, std::memory_order_release);
    futex_wake(timer_seq_);
}

// After a jump, with the CPU not held: the foreground gives a device no
// time until the interrupt thread has run every period of the stretch
// (each at its own time, notes held back), so the devices' clock never
// goes back.
void HostMachine::wait_for_catch_up() {
    for (;;) {
        take_cpu();
        const bool done = pic_line_masked(bus.pic, IRQ_TIMER) ||
                          (catch_up_.owed == 0 && !pic_line_requested(bus.pic, IRQ_TIMER) && pit_next_irq0(bus.pit) > now());
        if (done || !running_.load(std::memory_order_relaxed)) {
            sinks_end_hold(sinks_router());
            cpu_unlock(cpu_);
            return;
        }
        cpu_unlock(cpu_);
        timespec pause{0, 200'000};
        nanosleep(&pause, nullptr);
    }
}

bool HostMachine::seek_back_to(MachineTime place) {
    if (!t_interrupt_flag || t_is_interrupt_thread || restarting_) return false;
    take_cpu();
    const bool playing = vectors[VECTOR_TIMER] && vectors[VECTOR_TIMER] != bios_timer_handler;
    if (playing) {
        restart_from_ = now();
        // The notes sounding stop now; nothing more is heard until the song,
        // started again, has run to the place sought.
        sinks_hold_notes(sinks_router(), restart_from_, restart_from_, true);
        sinks_mute(sinks_router(), true);
        restarting_ = true;
        start_skip = place;
    }
    cpu_unlock(cpu_);
    if (!playing) return false;
    if (key_count_ < 16) key_buffer_[key_count_++] = 0x3420;  // Space ends the song; the run plays it again
    return true;
}

bool HostMachine::seek_forward(MachineTime by) {
    if (!t_interrupt_flag || t_is_interrupt_thread || by <= 0) return false;
    take_cpu();
    const bool playing = vectors[VECTOR_TIMER] && vectors[VECTOR_TIMER] != bios_timer_handler && !pic_line_masked(bus.pic, IRQ_TIMER);
    if (playing) jump(by);
    cpu_unlock(cpu_);
    if (playing) wait_for_catch_up();
    return playing;
}

// Called with the CPU held, so the floor is the machine's one device clock.
// A handler whose accesses ran ahead of the host's clock by more than the
// bound (it polls a line that cannot keep up) sleeps until the clock has
// caught up rather than spinning, and its accesses keep their charge.
MachineTime HostMachine::device_now() {
    MachineTime now_ = now();
    MachineTime t;
    if (t_is_interrupt_thread) {
        const bool cut = line_cut_.load(std::memory_order_relaxed);
        bus.usart.output_cut = cut;
        if (!cut && irq_clock_ - now_ > HOST_AHEAD_BOUND) {
            const MachineTime wait = std::min(irq_clock_ - now_, LINE_WAIT_SLICE);
            timespec pause{0, static_cast<long>(wait * 1000 / TIME_UNITS_PER_US)};
            nanosleep(&pause, nullptr);
            now_ = now();
        }
        t = handler_device_time(irq_clock_, device_floor_, now_);
    } else {
        bus.usart.output_cut = false;
        t = std::max(now_, device_floor_);
    }
    device_floor_ = t;
    return t;
}

// An end signal, or an ESC the player has not yet acted on; ESC typed while
// the foreground waits is read here (not from inside a key read of its own).
bool HostMachine::end_asked() {
    if (pending_signal.load(std::memory_order_relaxed) != 0 || ending_.load(std::memory_order_relaxed)) return true;
    if (!esc_read_ && !looking_for_end_ && terminal_input_fd() >= 0) {
        pollfd fd{terminal_input_fd(), POLLIN, 0};
        if (poll(&fd, 1, 0) > 0) {
            looking_for_end_ = true;
            read_terminal_keys();
            looking_for_end_ = false;
        }
    }
    return esc_read_;
}

// The foreground's turn at the CPU. While it waits, the interrupt thread
// knows since when: handlers that keep running long past that let it in.
// A handler may keep it for seconds (one tick sending more than the serial
// line carries); while the user asks to end, the handlers' serial output is
// cut short, so that the end comes at once with the line free for the
// sound-off.
void HostMachine::take_cpu() {
    if (cpu_try_lock(cpu_)) return;
    foreground_waiting_since_.store(now(), std::memory_order_relaxed);
    while (!cpu_lock_within(cpu_, END_LOOK_NS)) {
        if (!line_cut_.load(std::memory_order_relaxed) && end_asked()) line_cut_.store(true, std::memory_order_relaxed);
    }
    line_cut_.store(false, std::memory_order_relaxed);
    foreground_waiting_since_.store(-1, std::memory_order_relaxed);
}

// With the CPU held by the foreground: an access that changed when the next
// interrupt falls due (a count, the mask), or left one deliverable, wakes
// the interrupt thread; any other access costs no system call.
void HostMachine::wake_interrupt_thread_if_due() {
    const MachineTime armed = armed_due_.load(std::memory_order_relaxed);
    if (armed == ARMED_RUNNING) return;
    const MachineTime due = pic_line_masked(bus.pic, IRQ_TIMER) ? PIT_NEVER : pit_next_irq0(bus.pit);
    if (due == armed && pic_pending(bus.pic) < 0) return;
    armed_due_.store(ARMED_RUNNING, std::memory_order_relaxed);
    timer_seq_.fetch_add(1, std::memory_order_release);
    futex_wake(timer_seq_);
}

// The foreground holds the CPU while interrupts are disabled; with them
// enabled it takes the CPU for each access, so no access runs beside a handler.
void HostMachine::lock_bus() {
    if (t_interrupt_flag && !t_is_interrupt_thread) take_cpu();
}

void HostMachine::unlock_bus() {
    if (t_is_interrupt_thread) return;
    ++foreground_accesses_;
    // --start: the song's timer was just unmasked (this access), the CPU
    // still held; its start is passed over before a period runs.
    bool jumped = false;
    const bool timer_masked = pic_line_masked(bus.pic, IRQ_TIMER);
    const bool unmasked_now = timer_was_masked_ && !timer_masked;
    timer_was_masked_ = timer_masked;
    if ((start_skip > 0 || restarting_) && unmasked_now && vectors[VECTOR_TIMER] &&
        vectors[VECTOR_TIMER] != bios_timer_handler) {
        const MachineTime by = start_skip;
        start_skip = 0;
        // A song started again for a seek back: from the seek to here nothing
        // was heard, and the output goes on from the place sought.
        MachineTime cut_from = -1;
        if (restarting_) {
            restarting_ = false;
            sinks_mute(sinks_router(), false);
            cut_from = restart_from_;
        }
        jump(by, cut_from);
        jumped = true;
    }
    if (t_interrupt_flag) {
        wake_interrupt_thread_if_due();
        cpu_unlock(cpu_);
        if (jumped) wait_for_catch_up();
    } else if (jumped) {
        catch_up_after_sti_ = true;  // inside a cli section: once it ends
    }
}

void HostMachine::after_port_access() {
    if (t_is_interrupt_thread) {
        irq_clock_ = device_floor_ + TIME_UNITS_PER_US;  // the access's charge
        interrupts_deliver(*this, irq_cpu_, source_);
    }
}

void HostMachine::cli() {
    if (t_is_interrupt_thread) {
        irq_cpu_.interrupt_flag = false;
        return;
    }
    if (!t_interrupt_flag) return;
    take_cpu();
    t_interrupt_flag = false;
}

void HostMachine::sti() {
    if (t_is_interrupt_thread) {
        if (irq_cpu_.interrupt_flag) return;
        irq_cpu_.interrupt_flag = true;
        interrupts_deliver(*this, irq_cpu_, source_);
        return;
    }
    if (t_interrupt_flag) return;
    t_interrupt_flag = true;
    wake_interrupt_thread_if_due();
    cpu_unlock(cpu_);
    if (catch_up_after_sti_) {
        catch_up_after_sti_ = false;
        wait_for_catch_up();
    }
}

// One pass of the interrupt thread with the CPU held: every due interrupt,
// then the time of the next one (PIT_NEVER: none until the foreground
// changes the timer or the mask).
MachineTime HostMachine::interrupt_pass() {
    armed_due_.store(ARMED_RUNNING, std::memory_order_relaxed);
    const uint64_t before = irq_cpu_.interrupts_delivered;
    irq_cpu_.interrupt_flag = true;
    interrupts_deliver(*this, irq_cpu_, source_);
    if (irq_cpu_.interrupts_delivered != before) {
        // Against the foreground's store of its sleep and read of the runs:
        // one of the two sides sees the other, so no wake-up is lost.
        handler_runs_.fetch_add(1, std::memory_order_seq_cst);
        if (foreground_sleeping_.exchange(false, std::memory_order_seq_cst)) wake_foreground();
    }
    if (irq_cpu_.held) return -1;
    if (pic_pending(bus.pic) >= 0) return now();
    return pic_line_masked(bus.pic, IRQ_TIMER) ? PIT_NEVER : pit_next_irq0(bus.pit);
}

void HostMachine::interrupt_thread() {
    t_is_interrupt_thread = true;
    // Signals are the foreground's: they end its sleep on the terminal.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    // A real-time priority keeps the wake-ups on time on a busy host; where
    // the host does not grant it, the thread runs at normal priority.
    sched_param priority{};
    priority.sched_priority = 10;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
    while (running_.load(std::memory_order_relaxed)) {
        cpu_lock(cpu_);
        const MachineTime began = now();
        const MachineTime due = interrupt_pass();
        const uint32_t seq = timer_seq_.load(std::memory_order_acquire);
        armed_due_.store(due < 0 ? ARMED_RUNNING : due, std::memory_order_relaxed);
        cpu_unlock(cpu_);
        if (due < 0) {
            // The foreground's turn: it takes the CPU before the next pass.
            timespec turn{0, FOREGROUND_TURN_NS};
            nanosleep(&turn, nullptr);
            continue;
        }
        if (!running_.load(std::memory_order_relaxed)) break;
        const MachineTime wake = timer_batch_wake(due, began, HOST_BATCH_INTERVAL);
        if (wake == PIT_NEVER) {
            futex_wait_until(timer_seq_, seq, -1);
        } else {
            if (wake <= now()) continue;
            // Rounded up: a wake-up before the due time would find nothing due.
            // On the host's clock: the machine's is ahead of it by the seeks.
            const MachineTime real = wake - seek_offset_.load(std::memory_order_relaxed);
            futex_wait_until(timer_seq_, seq,
                             start_ns_ + real / TIME_UNITS_PER_US * 1000 +
                                 (real % TIME_UNITS_PER_US * 1000 + TIME_UNITS_PER_US - 1) / TIME_UNITS_PER_US);
        }
    }
}

void HostMachine::start() {
    if (running_.exchange(true)) return;
    thread_ = std::thread([this] { interrupt_thread(); });
}

void HostMachine::stop() {
    if (!running_.exchange(false)) return;
    timer_seq_.fetch_add(1, std::memory_order_release);
    futex_wake(timer_seq_);
    if (thread_.joinable()) thread_.join();
}

void HostMachine::wake_foreground() {
    if (wake_fd_ < 0) return;
    uint64_t one = 1;
    ssize_t n = write(wake_fd_, &one, sizeof one);
    (void)n;
}

// The player hides the function-key row when it sets up its full screen and
// shows it again when it gives the screen back (before a child, at the exit).
void HostMachine::function_row_changed(bool shown) {
    if (shown && runs_in_list && terminal_taken()) {
        give_back_deferred_ = true;
    } else if (shown) {
        terminal_give_back();
    } else if (give_back_deferred_) {
        give_back_deferred_ = false;
        deferred_text_.clear();
    } else {
        terminal_take();
    }
}

void HostMachine::give_back_now() {
    if (!give_back_deferred_) return;
    give_back_deferred_ = false;
    terminal_give_back();
    const std::string text = std::move(deferred_text_);
    deferred_text_.clear();
    if (!text.empty()) text_stream(text.data(), text.size());
}

void HostMachine::beep() {
    if (terminal_taken()) {
        terminal_beep();
    } else {
        terminal_write_stream("\a", 1);
    }
}

void HostMachine::text_stream(const char* bytes, size_t length) {
    if (give_back_deferred_) {
        deferred_text_.append(bytes, length);
        return;
    }
    if (terminal_taken()) {
        plain_lines_.open = false;  // what the stream holds ended before the screen
        return;
    }
    const std::string before = plain_lines_place(plain_lines_, cursor_column, cursor_row, bytes, length);
    if (!before.empty()) terminal_write_stream(before.data(), before.size());
    terminal_write_stream(bytes, length);
}

// A command line is run by /bin/sh, whose quoting the player writes it for,
// whatever shell the user has; COMSPEC, else SHELL, is the shell the user
// gets when the player starts one to type into.
namespace {

// The last line of what a command wrote on its standard error, with its
// control bytes shown as '.', at most 60 bytes.
std::string last_error_line(const std::string& tail) {
    size_t end = tail.find_last_not_of("\r\n \t");
    if (end == std::string::npos) return "";
    size_t start = tail.find_last_of("\r\n", end);
    std::string line = tail.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start == std::string::npos ? 0 : start + 1));
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '.';
    }
    if (line.size() > 60) line = line.substr(0, 57) + "...";
    return line;
}

// What the status line says of a command that ended with status (a wait
// status), or "" when it succeeded.
std::string command_failure(int status, const std::string& errors) {
    std::string what;
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 0) return "";
        what = "command failed (exit " + std::to_string(WEXITSTATUS(status)) + ")";
    } else if (WIFSIGNALED(status)) {
        const char* name = sigabbrev_np(WTERMSIG(status));
        what = "command ended by " + (name ? "SIG" + std::string(name) : "signal " + std::to_string(WTERMSIG(status)));
    } else {
        return "";
    }
    const std::string line = last_error_line(errors);
    return line.empty() ? what : what + ": " + line;
}

// Where a child's errors are seen: standard error when it is the terminal;
// when it was sent elsewhere (a log file), the terminal itself, so that the
// shell key's shell is interactive and a command's errors are seen as it
// runs. Opened once and kept (a command left running may still write).
int child_error_fd() {
    if (isatty(STDERR_FILENO)) return STDERR_FILENO;
    static const int tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    return tty >= 0 ? tty : STDERR_FILENO;
}

// Copies what came on fd to the terminal's error stream and keeps the last
// of it in tail (when given); false once the writers have all closed it.
bool pass_errors(int fd, std::string* tail) {
    const int out = child_error_fd();
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) return false;
        if (n < 0) return errno == EAGAIN || errno == EINTR;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
            if (w <= 0) break;
            done += w;
        }
        if (!tail) continue;
        tail->append(buffer, static_cast<size_t>(n));
        if (tail->size() > 1024) tail->erase(0, tail->size() - 1024);
    }
}

// The shell that runs a command line, or that the shell key starts.
const char* child_shell(bool interactive) {
    const char* shell = std::getenv("COMSPEC");
    if (!shell || !*shell) shell = std::getenv("SHELL");
    if (!shell || !*shell || !interactive) shell = "/bin/sh";
    return shell;
}

// The shell's words: a command line runs as `sh -c LINE quelp PARAMETERS...`.
std::vector<const char*> child_words(const char* shell, const char* command_line, const char* const* parameters,
                                     bool interactive) {
    std::vector<const char*> argv = {shell};
    if (!interactive) {
        argv.push_back("-c");
        argv.push_back(command_line);
        argv.push_back("quelp");  // $0 of the line
        for (const char* const* p = parameters; p && *p; ++p) argv.push_back(*p);
    }
    argv.push_back(nullptr);
    return argv;
}

// Starts the shell in dir, its standard error on errors_out when that is
// open, else on the terminal: the child's pid, or -1.
pid_t start_child(const char* shell, const std::vector<const char*>& argv, const std::string& dir, int errors_out) {
    const int terminal_errors = child_error_fd();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    host_signals_child_defaults();
    if (errors_out >= 0) {
        dup2(errors_out, STDERR_FILENO);
    } else if (terminal_errors != STDERR_FILENO) {
        dup2(terminal_errors, STDERR_FILENO);
    }
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
    execv(shell, const_cast<char* const*>(argv.data()));
    _exit(127);
}

// Waits for the child, passing on what it writes on errors (closed and set
// to -1 when its writers have all closed it) and keeping the last of it in
// error_tail; its wait status. A stop key typed to the child stops the
// player with it: the song is silenced first and goes on when the job does.
int wait_child(pid_t pid, int& errors, std::string& error_tail, void (*on_suspend)(bool stopping)) {
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        if (host_signals_take_stop()) {
            if (on_suspend) on_suspend(true);
            sinks_settle(sinks_router(), SUSPEND_SETTLE_US);
            host_signals_stop_now();
            if (on_suspend) on_suspend(false);
        }
        if (errors >= 0) {
            pollfd p{errors, POLLIN, 0};
            if (poll(&p, 1, 10) > 0 && !pass_errors(errors, &error_tail)) {
                close(errors);
                errors = -1;
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return status;
}

// The end of the child's standard error once it has ended: a process the
// command left running still holds the pipe, and what it writes goes on to
// the terminal, as it would have without the pipe.
void pass_last_errors(int errors, std::string& error_tail) {
    if (errors < 0) return;
    if (!pass_errors(errors, &error_tail)) {
        close(errors);
        return;
    }
    fcntl(errors, F_SETFL, 0);
    std::thread([errors] {
        while (pass_errors(errors, nullptr)) {
        }
        close(errors);
    }).detach();
}

}  // namespace

int HostMachine::run_child(const char* command_line, const char* const* parameters) {
    const bool interactive = !command_line || !*command_line;
    const char* shell = child_shell(interactive);
    give_back_now();
    const std::vector<const char*> argv = child_words(shell, command_line, parameters, interactive);
    std::string dir = dosfs_current_host_dir(*dos);
    // A command's standard error passes through the player on its way to
    // the terminal (seen at once, as the command writes it), so a command
    // that fails can be told with its last words; its standard input and
    // output stay the terminal. The shell key's shell keeps the terminal
    // for all three.
    int errors[2] = {-1, -1};
    if (!interactive && pipe2(errors, O_CLOEXEC) != 0) errors[0] = errors[1] = -1;
    bool was_taken = terminal_held();
    if (was_taken) terminal_give_back();
    host_signals_child_begin();
    const pid_t pid = start_child(shell, argv, dir, errors[1]);
    if (pid < 0) {
        host_signals_child_end();
        if (errors[0] >= 0) close(errors[0]), close(errors[1]);
        if (was_taken) terminal_take();
        return -1;
    }
    if (errors[1] >= 0) {
        close(errors[1]);
        fcntl(errors[0], F_SETFL, O_NONBLOCK);
    }
    std::string error_tail;
    const int status = wait_child(pid, errors[0], error_tail, on_suspend);
    pass_last_errors(errors[0], error_tail);
    host_signals_child_end();
    if (was_taken) terminal_take();
    if (PlayWatch* watch = play_watch_of(*this); watch && !interactive) {
        if (std::string failure = command_failure(status, error_tail); !failure.empty()) {
            watch->told = failure;
            watch->told_at = now();
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void HostMachine::exit(int code) {
    // An exit from inside a cli section gives the CPU back first, so the
    // interrupt thread can see that it is to stop.
    if (!t_is_interrupt_thread && !t_interrupt_flag) {
        t_interrupt_flag = true;
        cpu_unlock(cpu_);
    }
    if (runs_in_list && code < 128 && !t_is_interrupt_thread) throw HostRunEnd{code};
    end_process(code);
}

void HostMachine::end_process(int code) {
    // A handler still sending a long tick ends it at once.
    line_cut_.store(true, std::memory_order_relaxed);
    stop();
    // Recordings are written here: _Exit runs no destructors.
    const bool recording_lost = sinks_finish(sinks_router(), now()) == SINK_E_WRITE;
    host_status_end();
    give_back_now();
    terminal_give_back();
    if (const std::string end = plain_lines_end(plain_lines_); !end.empty()) terminal_write_stream(end.data(), end.size());
    std::fflush(stdout);
    host_problems_at_exit();
    // A run that would have ended well but lost its recording says so.
    if (recording_lost && (code == 0 || code == 10)) {
        std::fprintf(stderr, "quelp: a recording could not be written whole (exit code %d)\n", HOST_EXIT_RECORDING);
        code = HOST_EXIT_RECORDING;
    } else if (!exit_line.empty()) {
        std::fprintf(stderr, "%s\n", exit_line.c_str());
    } else if (PlayWatch* watch = play_watch_of(*this)) {
        if (std::string line = host_exit_line(*watch, code); !line.empty()) std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::_Exit(code);
}

const char* HostMachine::getenv(const char* name) { return std::getenv(name); }

// An end request leaves through the player's exit with 128 + the signal. A
// stop silences the song and gives the terminal back before the process
// stops; when it goes on, the terminal is taken again and drawn anew and the
// song continues. A continue without a stop of ours (the process was stopped
// from outside) takes the terminal again too: the shell may have reset it.
void HostMachine::take_signals() {
    if (int sig = pending_signal.exchange(0); sig != 0) {
        ending_.store(true, std::memory_order_relaxed);
        if (on_terminate) on_terminate(128 + sig);
        exit(128 + sig);
    }
    if (host_signals_take_stop()) {
        if (on_suspend) on_suspend(true);
        // The sound-off set must leave the sinks' threads before the process stops.
        sinks_settle(sinks_router(), SUSPEND_SETTLE_US);
        const bool held = terminal_held();
        terminal_give_back();
        std::fflush(stdout);
        host_signals_stop_now();
        if (held) terminal_take();
        host_signals_take_continue();
        if (on_suspend) on_suspend(false);
    }
    if (host_signals_take_continue() && terminal_taken()) {
        terminal_give_back();
        terminal_take();
    }
}
