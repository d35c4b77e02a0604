#include "sinks/sink_queue.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

namespace {

constexpr uint64_t RING_BYTES = 1u << 20;

// The futex word of a std::atomic<uint32_t> (same size and layout).
uint32_t* futex_word(std::atomic<uint32_t>& a) {
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    return reinterpret_cast<uint32_t*>(&a);
}

void futex_wait(std::atomic<uint32_t>& word, uint32_t expected, int64_t timeout_us) {
    timespec ts{static_cast<time_t>(timeout_us / 1'000'000), static_cast<long>(timeout_us % 1'000'000 * 1000)};
    syscall(SYS_futex, futex_word(word), FUTEX_WAIT_PRIVATE, expected, &ts, nullptr, 0);
}

void futex_wake(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, futex_word(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace

QueuedSink::QueuedSink(std::unique_ptr<MidiSink> inner, QueueWake wake) : inner_(std::move(inner)), wake_(wake) {
    ring_init(ring_, RING_BYTES);
    thread_ = std::thread([this] { run(); });
}

QueuedSink::~QueuedSink() { stop(); }

void QueuedSink::wake() {
    // Only a sleeping thread is woken, and only by the first message after it
    // went to sleep: the exchange hands the wake-up to one caller.
    if (sleeping_.load(std::memory_order_seq_cst) && sleeping_.exchange(0, std::memory_order_seq_cst)) {
        futex_wake(sleeping_);
    }
}

void QueuedSink::take(const MidiMessage& m) {
    while (!ring_push(ring_, m)) {
        // The thread is far behind: wait for room rather than lose the message.
        full_waits_.fetch_add(1, std::memory_order_relaxed);
        wake();
        timespec pause{0, 200'000};
        nanosleep(&pause, nullptr);
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (wake_.prompt || ring_used(ring_) > RING_BYTES / 2) wake();
}

// Hands on every message that is due; returns when the first one still
// held is due (0: the ring is empty).
MachineTime QueuedSink::drain() {
    MidiMessage m;
    while (ring_peek(ring_, &m)) {
        if (wake_.hold > 0 && wake_.clock.now) {
            const MachineTime release = queue_release_time(m.at, wake_.hold);
            if (wake_.clock.now(wake_.clock.ctx) < release) return release;
        }
        inner_->take(m);
        ring_pop(ring_);
    }
    return 0;
}

// Sleeps until the machine's clock reaches `release` (at most the hold:
// nothing is held longer than that after its time). The last few
// microseconds are waited out awake: the messages of one tick lie that far
// apart, and a sleep that short costs the host a whole wake-up each.
void QueuedSink::hold_until(MachineTime release) {
    constexpr MachineTime AWAKE = 50 * TIME_UNITS_PER_US;
    const MachineTime left = std::min(release - wake_.clock.now(wake_.clock.ctx), wake_.hold);
    if (left <= 0) return;
    if (left > AWAKE) {
        const MachineTime sleep = left - AWAKE / 2;
        const int64_t ns = sleep / TIME_UNITS_PER_US * 1000 + sleep % TIME_UNITS_PER_US * 1000 / TIME_UNITS_PER_US;
        timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
        return;
    }
    while (wake_.clock.now(wake_.clock.ctx) < release) {
    }
}

void QueuedSink::run() {
    if (wake_.hold > 0) {
        // Its messages leave on time: wake-ups as exact as the host gives,
        // at the interrupt thread's priority where the host grants it.
        prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
        sched_param priority{};
        priority.sched_priority = 10;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
    }
    for (;;) {
        if (const MachineTime release = drain(); release != 0) {
            hold_until(release);
            continue;
        }
        if (stopping_.load(std::memory_order_seq_cst)) {
            if (!ring_empty(ring_)) continue;
            return;
        }
        sleeping_.store(1, std::memory_order_seq_cst);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        // A message pushed before the flag was seen would find nobody to wake.
        if (!ring_empty(ring_) || stopping_.load(std::memory_order_seq_cst)) {
            sleeping_.store(0, std::memory_order_relaxed);
            continue;
        }
        futex_wait(sleeping_, 1, wake_.period_us);
        sleeping_.store(0, std::memory_order_relaxed);
    }
}

void QueuedSink::stop() {
    if (!thread_.joinable()) return;
    stopping_.store(true, std::memory_order_seq_cst);
    sleeping_.store(0, std::memory_order_seq_cst);
    futex_wake(sleeping_);
    thread_.join();
}

void QueuedSink::settle(int64_t timeout_us) {
    // A message is popped only after the wrapped sink took it, so an empty
    // ring means every message has reached the output.
    for (int64_t waited = 0; !ring_empty(ring_) && waited < timeout_us && thread_.joinable(); waited += 500) {
        sleeping_.store(0, std::memory_order_seq_cst);
        futex_wake(sleeping_);
        timespec pause{0, 500'000};
        nanosleep(&pause, nullptr);
    }
    inner_->settle(timeout_us);
}

int QueuedSink::finish(MachineTime end) {
    stop();
    return inner_->finish(end);
}
