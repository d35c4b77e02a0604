// A sink on a thread of its own: take() only copies the message, with its
// machine times, into a ring; the sink's thread hands the messages on, in
// order, to the sink it wraps. The thread wakes on a timer, or at once for
// a sink whose output is heard (an ALSA port), and when the ring passes
// half full; never once per byte. For sinks that format and write files or
// call into a library that may block, so that the thread sending the bytes
// never does.
//
// A sink whose output is heard or followed as it comes also holds each
// message until its machine time plus a fixed latency on the machine's
// clock: the real-time machine sends the bytes of a batch of timer periods
// together, and the hold gives them back the spacing of their times.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "sinks/message_ring.h"
#include "sinks/sink.h"

struct QueueWake {
    int64_t period_us = 50'000;  // the thread looks at the ring at least this often
    bool prompt = false;         // a message wakes the thread when it sleeps
    MachineTime hold = 0;        // a message is handed on at its time plus this (0: at once)
    SinkClock clock;             // the machine's clock the hold counts on
};

// When a message stamped `at` is handed on: at + hold on the machine's clock.
inline MachineTime queue_release_time(MachineTime at, MachineTime hold) { return at + hold; }

class QueuedSink : public MidiSink {
public:
    QueuedSink(std::unique_ptr<MidiSink> inner, QueueWake wake);
    ~QueuedSink() override;

    MidiSink& inner() { return *inner_; }
    const MidiSink& inner() const { return *inner_; }

    void take(const MidiMessage& message) override;
    // Hands on every message still queued, stops the thread, then finishes
    // the wrapped sink.
    int finish(MachineTime end) override;
    // Wakes the thread and waits until the ring is empty, at most timeout_us.
    void settle(int64_t timeout_us) override;

    // Times take() found the ring full and waited for the thread (nothing is dropped).
    uint64_t full_waits() const { return full_waits_.load(std::memory_order_relaxed); }

private:
    void run();
    MachineTime drain();
    void hold_until(MachineTime release);
    void wake();
    void stop();

    std::unique_ptr<MidiSink> inner_;
    QueueWake wake_;
    MessageRing ring_;
    std::atomic<uint32_t> sleeping_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> full_waits_{0};
    std::thread thread_;
};
