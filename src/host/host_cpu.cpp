#include "host/host_cpu.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

void cpu_lock_init(CpuLock& lock) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Where the host has no priority inheritance the lock still works.
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    if (pthread_mutex_init(&lock.mutex, &attr) != 0) {
        pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_NONE);
        pthread_mutex_init(&lock.mutex, &attr);
    }
    pthread_mutexattr_destroy(&attr);
}

void cpu_lock_destroy(CpuLock& lock) { pthread_mutex_destroy(&lock.mutex); }

bool cpu_lock_within(CpuLock& lock, int64_t wait_ns) {
    // A lock that inherits priority takes a deadline on the realtime clock only.
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    const int64_t ns = deadline.tv_nsec + wait_ns;
    deadline.tv_sec += ns / 1'000'000'000;
    deadline.tv_nsec = ns % 1'000'000'000;
    return pthread_mutex_timedlock(&lock.mutex, &deadline) == 0;
}

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

void futex_wait_until(std::atomic<uint32_t>& word, uint32_t expected, int64_t deadline_ns) {
    timespec ts{};
    timespec* deadline = nullptr;
    if (deadline_ns >= 0) {
        ts.tv_sec = deadline_ns / 1'000'000'000;
        ts.tv_nsec = deadline_ns % 1'000'000'000;
        deadline = &ts;
    }
    // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC deadline.
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_BITSET_PRIVATE, expected, deadline, nullptr,
            FUTEX_BITSET_MATCH_ANY);
}

void futex_wake(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

int64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
