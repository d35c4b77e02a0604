// The real-time machine's keyboard and waits on the foreground: keys from
// the terminal, and sleeping on the terminal and on the interrupt thread's
// wake-up while the foreground has nothing to do (see foreground_wake.h).
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "host/host_controls.h"
#include "host/host_machine.h"
#include "host/status/host_status.h"
#include "host/terminal/host_terminal.h"

namespace {

// What the sleeping foreground decides on: handler runs, when the terminal
// may draw its next frame, and when what waits to be drawn falls due.
ForegroundView foreground_view(HostMachine& m, bool wake_for_handlers) {
    const MachineTime t = m.now();
    ForegroundView v{m.handler_runs(), wake_for_handlers, t, t, INT64_MAX};
    if (!terminal_screen_active()) return v;
    v.frame = t + terminal_render_wait_ms() * TIME_UNITS_PER_MS;
    if (terminal_render_waiting(m)) v.draw_due = v.frame;
    // The status line is drawn with a frame, never before the terminal's next one.
    v.draw_due = std::min(v.draw_due, std::max(host_status_due(m), v.frame));
    return v;
}

}  // namespace

void HostMachine::read_terminal_keys() {
    keys_left_ = false;
    while (key_count_ < 16) {
        uint32_t key = terminal_read_key(0);
        if (key == 0) return;
        if (key == TERMINAL_NOT_A_KEY) continue;
        if (key & KEY_STOP) {  // STOP: interrupt 06h on the foreground
            InterruptHandler h = vectors[VECTOR_STOP_KEY];
            if (h) h();
            continue;
        }
        // The host's own keys act here; the PC-98 never sees them.
        key = host_controls_key(*this, key);
        if (key == 0 || key > 0xFFFF) continue;
        if ((key & 0xFFFF) == 0x001B) esc_read_ = true;
        key_buffer_[key_count_++] = key;
    }
    keys_left_ = true;
}

// Draws, reads the keys that came, and returns when there is one, a signal,
// or a pass to run for the interrupt thread's handler runs (only when
// wake_for_handlers); sleeps in between. Keys are read only when the poll
// saw the terminal's input (or a resize) or the last read left some, so a
// wake-up costs the poll alone.
void HostMachine::foreground_wait(bool wake_for_handlers) {
    bool look = keys_left_;
    for (;;) {
        take_signals();
        if (look) read_terminal_keys();
        host_controls_act(*this);
        if (key_count_ > 0) return;
        ForegroundNext next = foreground_next(wake_, foreground_view(*this, wake_for_handlers));
        if (next.pass) {
            // The pass writes first; the frame it falls in draws it.
            foreground_pass(wake_, handler_runs(), now());
            return;
        }
        terminal_render(*this);
        next = foreground_next(wake_, foreground_view(*this, wake_for_handlers));
        look = false;
        if (next.pass || next.sleep == 0) continue;
        // Only a sleep that waits for the next handler run asks for its
        // wake-up; it is armed before the last look at the count, so a run
        // after that look writes it.
        if (next.arm) {
            foreground_sleeping_.store(true, std::memory_order_seq_cst);
            if (handler_runs_.load(std::memory_order_seq_cst) != wake_.runs_seen) {
                foreground_sleeping_.store(false, std::memory_order_relaxed);
                continue;
            }
        }
        pollfd fds[3] = {{wake_fd_, POLLIN, 0}, {terminal_input_fd(), POLLIN, 0}, {terminal_resize_fd(), POLLIN, 0}};
        const int timeout_ms = next.sleep == FOREGROUND_SLEEP_FOREVER
                                   ? -1
                                   : static_cast<int>((next.sleep + TIME_UNITS_PER_MS - 1) / TIME_UNITS_PER_MS);
        const int ready = poll(fds, 3, timeout_ms);  // a descriptor of -1 is left out
        foreground_sleeping_.store(false, std::memory_order_relaxed);
        if (ready == 0) continue;
        // Interrupted (a signal) or something came: look at everything.
        if (ready < 0 || (fds[0].revents & POLLIN)) {
            uint64_t drained;
            while (read(wake_fd_, &drained, sizeof drained) > 0) {
            }
        }
        if (ready < 0 || fds[1].revents) look = true;
        // A terminal that hung up reads nothing ever again: the program ends
        // as its hang-up signal would have ended it, had that come.
        if (terminal_screen_active() && (fds[1].revents & (POLLHUP | POLLERR))) pending_signal.store(SIGHUP);
        if (ready < 0 || fds[2].revents) look = terminal_take_resize() || look;
    }
}

uint16_t HostMachine::key_bios(uint8_t function) {
    host_controls_act(*this);
    if (function != 5) give_back_now();
    // An ESC handed to the player has been acted on by its next key read.
    if (esc_read_ && std::none_of(key_buffer_, key_buffer_ + key_count_,
                                  [](uint32_t k) { return (k & 0xFFFF) == 0x001B; }))
        esc_read_ = false;
    if (function == KEY_BIOS_WAIT && key_count_ == 0 && !terminal_held() && isatty(0)) {
        // A wait while the terminal is the user's (after a command the
        // player ran): any one key ends it, typed without Enter and without
        // echo, and the whole key is taken, so none of it reaches the
        // player afterwards.
        terminal_plain_keys_start();
        uint32_t key;
        while ((key = terminal_read_whole_key(100)) == 0) take_signals();
        terminal_plain_keys_stop();
        return key == TERMINAL_NOT_A_KEY ? 0 : static_cast<uint16_t>(key);
    }
    if (key_count_ == 0) {
        if (function == KEY_BIOS_POLL) {
            // A poll that follows a pass which did nothing (no port access,
            // nothing drawn) sleeps until something can have changed.
            const bool idle = foreground_accesses_ == accesses_seen_ && screen_writes == screen_writes_seen_;
            foreground_pass_done(wake_, !idle);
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
    // A song started again for a seek back waits for nothing: nothing of
    // its start is heard, so its clock moves on at once.
    if (restarting_) {
        seek_offset_.fetch_add(static_cast<MachineTime>(ms) * TIME_UNITS_PER_MS, std::memory_order_relaxed);
        return;
    }
    give_back_now();
    const MachineTime end = now() + static_cast<MachineTime>(ms) * TIME_UNITS_PER_MS;
    for (;;) {
        take_signals();
        terminal_render(*this);
        const ForegroundView v = foreground_view(*this, false);
        MachineTime left = end - v.now;
        if (left <= 0) break;
        // Woken for a drawing that falls due (at a frame of the terminal).
        if (v.draw_due != INT64_MAX) left = std::min(left, std::max(v.draw_due - v.now, TIME_UNITS_PER_MS));
        std::this_thread::sleep_for(std::chrono::nanoseconds(left / TIME_UNITS_PER_US * 1000 +
                                                             left % TIME_UNITS_PER_US * 1000 / TIME_UNITS_PER_US));
    }
}
