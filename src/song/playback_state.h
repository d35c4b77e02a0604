// The single-byte counters and flags the tick handlers and the foreground
// share. Each is read and written whole; on the real-time machine the
// handler runs on its own thread, so they are relaxed atomics.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

using SharedByte = std::atomic<uint8_t>;

// Reads and writes a shared byte whole, relaxed.
inline uint8_t load(const SharedByte& b) { return b.load(std::memory_order_relaxed); }
inline void store(SharedByte& b, uint8_t v) { b.store(v, std::memory_order_relaxed); }

struct PlaybackState {
    SharedByte timer_clock_8mhz{0};   // 1: the timer counts at 1,996,800 Hz, 0: at 2,457,600 Hz
    SharedByte tick_divider{0};       // interrupts skipped between two musical ticks
    SharedByte tick_phase{0};         // interrupts counted since the last musical tick
    SharedByte finished_tracks{0};    // tracks that ended or never play
    // Recomposer tempo shown, beats per minute: it wraps at 256 for a
    // Recomposer 2 song, as its tempo is a byte; 16-bit for Recomposer 3.
    std::atomic<uint16_t> current_tempo{0};
    SharedByte last_status{0};        // running-status memory of the output
    SharedByte last_status_interface{0};
    SharedByte drain_busy{0};         // a queue drain is running
    SharedByte child_running{0};      // 1 while a child process runs
    InterruptHandler saved_timer_vector = nullptr;  // vector 08h before the player took it
};

extern PlaybackState playback;
