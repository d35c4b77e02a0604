// The real-time PC-98 of the `quelp` program. The timer interrupt runs on a
// thread of its own that holds the CPU lock while a handler runs, exactly as
// a real CPU keeps the foreground waiting; the foreground takes the same lock
// for its port accesses and while it has interrupts disabled. The screen is
// the user's terminal; files are the host's through the drive map.
//
// Nothing on the interrupt thread's path allocates, formats or wakes another
// thread per port access: the foreground wakes the interrupt thread only
// when an access changed when the next interrupt falls due, and the
// interrupt thread wakes a sleeping foreground at most once a frame.
//
// The interrupt thread wakes once a batch interval, not once a period: each
// period that ended since runs in turn, its handler seeing the machine time
// it was due at (timer_catch_up.h), so the bytes it sends carry the times the
// virtual machine would give them and the sinks that play in real time hold
// them to that time plus a fixed latency.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "host/foreground_wake.h"
#include "host/host_cpu.h"
#include "host/terminal/plain_lines.h"
#include "host/timer_catch_up.h"
#include "pc98/interrupt_delivery.h"
#include "pc98/machine.h"

// Exit code of a run that would have ended well (0, or 10 after ESC) but
// whose smf: or log: recording could not be written whole.
constexpr int HOST_EXIT_RECORDING = 20;

class HostMachine : public Machine {
public:
    HostMachine();
    ~HostMachine() override;

    MachineTime now() override;
    MachineTime device_now() override;
    void after_port_access() override;
    void cli() override;
    void sti() override;
    uint16_t key_bios(uint8_t function) override;
    void delay_ms(uint16_t ms) override;
    void beep() override;
    void function_row_changed(bool shown) override;
    void text_stream(const char* bytes, size_t length) override;
    int run_child(const char* command_line, const char* const* parameters) override;
    [[noreturn]] void exit(int code) override;
    const char* getenv(const char* name) override;
    void lock_bus() override;
    void unlock_bus() override;

    // Starts and stops the interrupt thread.
    void start();
    void stop();

    // Ends a sleep of the foreground; safe in a signal handler.
    void wake_foreground();
    // Acts on the signals noted since the last call (on the foreground):
    // an end request leaves the program, a stop suspends it.
    void take_signals();

    // Called by the signal path: the next foreground poll leaves through
    // the program's exit with this code.
    std::atomic<int> pending_signal{0};
    // Set by the player: how a signal leaves the program.
    void (*on_terminate)(int code) = nullptr;
    void set_terminate_handler(void (*handler)(int code)) override { on_terminate = handler; }
    // Set by the player: what a stop (true) and the continue after it do.
    void (*on_suspend)(bool stopping) = nullptr;
    void set_suspend_handler(void (*handler)(bool stopping)) override { on_suspend = handler; }

    // The player runs once for each song of a list: its exit (below 128,
    // not a signal's) throws HostRunEnd instead of ending the process, and
    // the terminal stays taken from one run to the next.
    bool runs_in_list = false;
    // A host key asked for the previous song of the list (the song ends as
    // for Space).
    bool previous_requested = false;
    // Written on standard error at the process's end instead of the exit
    // line the play watch gives (not empty: a list's summary).
    std::string exit_line;
    // The host's clock, on which the sinks play: the machine's less the
    // time seeks passed over.
    MachineTime real_now() const;
    // Forward seek, on the foreground: the song's timer runs `by` of machine
    // time at once with its notes held back. False when no song plays (or
    // it is paused).
    bool seek_forward(MachineTime by);
    // --start: the first song's start passes over this much of it as its
    // timer starts (0: none).
    MachineTime start_skip = 0;
    // Back seek, on the foreground: the song ends (as for Space) with its
    // notes silenced and the output muted; the run plays it again (its
    // resets and set-up files unheard, its waits passed at once) and its
    // start passes over `place`. False when no song plays. The caller makes
    // the run play the same song again (runs_in_list and
    // restart_requested, or the player's own -R).
    bool seek_back_to(MachineTime place);
    bool restart_requested = false;
    // The command line named one song (no list, no * run, not the filer),
    // and whether the player repeats it itself (-R).
    bool single_song = false;
    bool single_repeats = false;
    // Ends the process: recordings finished, the terminal given back, the
    // exit line, the code.
    [[noreturn]] void end_process(int code);

    // Handler runs of the interrupt thread, and the timer's catch-up.
    uint64_t handler_runs() const { return handler_runs_.load(std::memory_order_relaxed); }
    uint64_t timer_rebases() const { return timer_rebases_.load(std::memory_order_relaxed); }

private:
    friend MachineTime host_advance_timer(void* ctx);
    friend bool host_foreground_waiting(void* ctx);
    friend void host_enter_handler(void* ctx, int irq);

    void interrupt_thread();
    MachineTime interrupt_pass();
    void take_cpu();
    bool end_asked();
    void wake_interrupt_thread_if_due();
    void foreground_wait(bool wake_for_handlers);
    void read_terminal_keys();
    void jump(MachineTime by, MachineTime cut_from = -1);
    bool restarting_ = false;       // a song ended for a seek back has not started again yet
    MachineTime restart_from_ = 0;  // when that seek was asked for
    void wait_for_catch_up();
    bool catch_up_after_sti_ = false;
    bool timer_was_masked_ = true;  // IRQ 0's mask at the foreground's last access
    std::atomic<MachineTime> seek_offset_{0};  // machine time ahead of the host's clock

    CpuLock cpu_;
    InterruptCpu irq_cpu_;        // the interrupt thread's CPU
    InterruptSource source_;
    TimerCatchUp catch_up_;       // touched with the CPU held
    MachineTime counter_start_seen_ = -1;  // counter 0's start the catch-up counts from
    MachineTime irq_clock_ = 0;     // the running handlers' machine time (interrupt thread)
    MachineTime device_floor_ = 0;  // the last time a device was given (CPU held)
    std::thread thread_;
    std::atomic<bool> running_{false};
    // The interrupt thread sleeps on timer_seq_ until armed_due_ (machine
    // time; ARMED_RUNNING while it runs or has been woken).
    std::atomic<uint32_t> timer_seq_{0};
    std::atomic<MachineTime> armed_due_;
    std::atomic<MachineTime> foreground_waiting_since_{-1};
    std::atomic<uint64_t> handler_runs_{0};
    std::atomic<uint64_t> timer_rebases_{0};
    std::atomic<bool> foreground_sleeping_{false};
    // While the foreground waits for the CPU and the user asked to end (ESC
    // read, an end signal), the running handlers' serial output is cut short.
    std::atomic<bool> line_cut_{false};
    // The screen's text as lines while it goes to the plain stream.
    PlainLines plain_lines_;
    std::atomic<bool> ending_{false};  // an end signal is being acted on
    bool esc_read_ = false;            // an ESC read from the terminal, not yet acted on
    bool looking_for_end_ = false;     // the CPU wait is reading the terminal
    int wake_fd_ = -1;
    int64_t start_ns_;
    // The foreground's own:
    ForegroundWake wake_;
    uint64_t foreground_accesses_ = 0;
    uint64_t accesses_seen_ = 0;
    uint64_t screen_writes_seen_ = 0;
    uint32_t key_buffer_[16];
    int key_count_ = 0;
    // The terminal may hold keys no poll of its descriptor shows: the last
    // read stopped at a full key buffer.
    bool keys_left_ = false;
    // In a list, the player's giving back of the screen waits: the next run
    // takes it again at once, and anything else (a key wait, a child, a
    // delay) gives it back first; text the player writes meanwhile is held.
    bool give_back_deferred_ = false;
    std::string deferred_text_;
    void give_back_now();
};

// How the player's exit ends one run of a song list (HostMachine::runs_in_list):
// thrown by exit and caught where the run began.
struct HostRunEnd {
    int code;
};
