// The real-time machine's keyboard and waits on the foreground: keys from
// the terminal, and sleeping on the terminal and on the interrupt thread's
// wake-up while the foreground has nothing to do (see foreground_wake.h).
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/host/host_machine.h"
#include "platform/host/host_status.h"
#include "platform/host/host_terminal.h"

void HostMachine::read_terminal_keys() {
    while (key_count_ < 16) {
        uint32_t key = terminal_read_key(0);
        if (key == 0) return;
        if (key & 0x10000) {  // STOP: interrupt 06h on the foreground
            InterruptHandler h = vectors[VECTOR_STOP_KEY];
            if (h) h();
            continue;
        }
        key_buffer_[key_count_++] = key;
    }
}

// Draws, reads the keys that came, and returns when there is one, a signal,
// or a pass to run for the interrupt thread's handler runs (only when
// wake_for_handlers); sleeps in between.
void HostMachine::foreground_wait(bool wake_for_handlers) {
    for (;;) {
        take_signals();
        terminal_render(*this);
        read_terminal_keys();
        if (key_count_ > 0) return;
        const MachineTime t = now();
        const uint64_t runs = wake_for_handlers ? handler_runs() : wake_.runs_seen;
        const MachineTime draw_due =
            std::min(terminal_render_waiting(*this) ? t + terminal_render_wait_ms() * TIME_UNITS_PER_MS : INT64_MAX,
                     terminal_taken() ? host_status_due(*this) : INT64_MAX);
        MachineTime sleep = foreground_sleep_time(wake_, runs, t, draw_due);
        if (sleep == 0) {
            if (runs == wake_.runs_seen) continue;  // a drawing fell due
            foreground_pass(wake_, runs, t);
            return;
        }
        // Only a sleep that waits for the next handler run asks for its
        // wake-up; it is armed before the last look at the count, so a run
        // after that look writes it. A sleep until a pass is due needs none.
        const bool arm = wake_for_handlers && runs == wake_.runs_seen;
        foreground_sleeping_.store(arm, std::memory_order_relaxed);
        if (arm && handler_runs() != runs) {
            foreground_sleeping_.store(false, std::memory_order_relaxed);
            continue;
        }
        pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {terminal_input_fd(), POLLIN, 0}};
        const int count = fds[1].fd >= 0 ? 2 : 1;
        const int timeout_ms =
            sleep == FOREGROUND_SLEEP_FOREVER ? -1
                                              : static_cast<int>((sleep + TIME_UNITS_PER_MS - 1) / TIME_UNITS_PER_MS);
        poll(fds, static_cast<nfds_t>(count), timeout_ms);
        foreground_sleeping_.store(false, std::memory_order_relaxed);
        uint64_t drained;
        while (read(wake_fd_, &drained, sizeof drained) > 0) {
        }
    }
}

uint16_t HostMachine::key_bios(uint8_t function) {
    if (key_count_ == 0) {
        if (function == 5) {
            // A poll that follows a pass which did nothing (no port access,
            // nothing drawn) sleeps until something can have changed.
            const bool idle = foreground_accesses_ == accesses_seen_ && screen_writes == screen_writes_seen_;
            if (idle) {
                foreground_wait(true);
            } else {
                take_signals();
                terminal_render(*this);
                read_terminal_keys();
            }
            accesses_seen_ = foreground_accesses_;
            screen_writes_seen_ = screen_writes;
            if (key_count_ == 0) return 0;
        } else {
            while (key_count_ == 0) foreground_wait(false);
        }
    }
    auto key = static_cast<uint16_t>(key_buffer_[0]);
    --key_count_;
    std::memmove(key_buffer_, key_buffer_ + 1, sizeof(uint32_t) * key_count_);
    return key;
}

void HostMachine::delay_ms(uint16_t ms) {
    const MachineTime end = now() + static_cast<MachineTime>(ms) * TIME_UNITS_PER_MS;
    for (;;) {
        take_signals();
        terminal_render(*this);
        MachineTime left = end - now();
        if (left <= 0) break;
        if (terminal_render_waiting(*this)) {
            left = std::min<MachineTime>(left, (terminal_render_wait_ms() + 1) * TIME_UNITS_PER_MS);
        }
        if (terminal_taken()) left = std::min(left, std::max<MachineTime>(host_status_due(*this) - now(), TIME_UNITS_PER_MS));
        std::this_thread::sleep_for(std::chrono::nanoseconds(left / TIME_UNITS_PER_US * 1000 +
                                                             left % TIME_UNITS_PER_US * 1000 / TIME_UNITS_PER_US));
    }
}
