// The real-time machine's CPU lock and the wait of its interrupt thread.
// The lock inherits priority: a foreground holding it for a port access or
// a cli section runs at the interrupt thread's priority while that thread
// waits for it, so the thread never waits behind a descheduled foreground
// for longer than the section itself.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

struct CpuLock {
    pthread_mutex_t mutex;
};

void cpu_lock_init(CpuLock& lock);
void cpu_lock_destroy(CpuLock& lock);
inline void cpu_lock(CpuLock& lock) { pthread_mutex_lock(&lock.mutex); }
inline bool cpu_try_lock(CpuLock& lock) { return pthread_mutex_trylock(&lock.mutex) == 0; }
inline void cpu_unlock(CpuLock& lock) { pthread_mutex_unlock(&lock.mutex); }
// Takes the lock, waiting at most `wait_ns`: false when it was not taken.
bool cpu_lock_within(CpuLock& lock, int64_t wait_ns);

// Sleeps while *word holds `expected`, until a wake or the CLOCK_MONOTONIC
// deadline (nanoseconds; negative: none).
void futex_wait_until(std::atomic<uint32_t>& word, uint32_t expected, int64_t deadline_ns);
// Wakes one sleeper of futex_wait_until on word.
void futex_wake(std::atomic<uint32_t>& word);

// CLOCK_MONOTONIC in nanoseconds.
int64_t monotonic_ns();
