// The real-time PC-98 of the `quelp` program. The timer interrupt runs on a
// thread of its own that holds the CPU lock while a handler runs, exactly as
// a real CPU keeps the foreground waiting; the foreground takes the same lock
// for its port accesses and while it has interrupts disabled. The screen is
// the user's terminal; files are the host's through the drive map.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/machine.h"

// Exit code of a run that would have ended well (0, or 10 after ESC) but
// whose smf: or log: recording could not be written whole.
constexpr int HOST_EXIT_RECORDING = 20;

class HostMachine : public Machine {
public:
    HostMachine();
    ~HostMachine() override;

    MachineTime now() override;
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

    // Called by the signal path: the next foreground poll leaves through
    // the program's exit with this code.
    std::atomic<int> pending_signal{0};
    // Set by the player: how a signal leaves the program.
    void (*on_terminate)(int code) = nullptr;
    void set_terminate_handler(void (*handler)(int code)) override { on_terminate = handler; }

private:
    void interrupt_thread();
    void deliver_interrupts();
    void poll_terminal(int timeout_ms);

    std::recursive_mutex cpu_;
    std::mutex wake_mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> bus_writes_{0};
    int64_t start_ns_;
    uint32_t key_buffer_[16];
    int key_count_ = 0;
};

// Builds the machine from the QUELP_ environment, installs it, hands the
// DOS argument list to player_main and exits with its result.
int host_run(int argc, char** argv, int (*player_main)(int, char**));
