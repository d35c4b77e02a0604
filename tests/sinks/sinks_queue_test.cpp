// Sinks on a thread of their own: every message reaches the wrapped sink
// whole, in order, with its times, however the ring wraps, fills or holds
// an exclusive too long for it; a sink that plays in real time gets each
// message only at its time plus the hold.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "sinks/message_ring.h"
#include "sinks/sink_capture.h"
#include "sinks/sink_log.h"
#include "sinks/sink_queue.h"

namespace {

// Messages of every length: short channel messages, exclusives of a few
// hundred bytes (so records straddle the ring's end), and one exclusive
// longer than the ring holds.
std::vector<std::vector<uint8_t>> script() {
    std::vector<std::vector<uint8_t>> out;
    for (int i = 0; i < 40000; ++i) {
        if (i % 97 == 0) {
            std::vector<uint8_t> sysex(3 + i % 600, static_cast<uint8_t>(i & 0x7F));
            sysex.front() = 0xF0;
            sysex.back() = 0xF7;
            out.push_back(sysex);
        } else {
            out.push_back({0x90, static_cast<uint8_t>(i & 0x7F), static_cast<uint8_t>(i % 3)});
        }
    }
    std::vector<uint8_t> dump(3u << 20, 0x11);
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    out.insert(out.begin() + 20000, dump);
    return out;
}

void send_all(MidiSink& sink, const std::vector<std::vector<uint8_t>>& messages) {
    for (size_t i = 0; i < messages.size(); ++i) {
        const auto& b = messages[i];
        auto at = static_cast<MachineTime>(i) * 1000;
        MidiMessage m{b[0] == 0xF0 ? MIDI_MSG_SYSEX : MIDI_MSG_CHANNEL, static_cast<uint8_t>(i % 6), i % 5 == 0,
                      b.data(), static_cast<uint32_t>(b.size()), at, at + 7};
        sink.take(m);
    }
}

TEST(QueuedSink, HandsOnEveryMessageInOrderWithItsTimes) {
    const auto messages = script();
    CaptureSink direct;
    send_all(direct, messages);

    auto capture = std::make_unique<CaptureSink>();
    CaptureSink* queued_capture = capture.get();
    QueuedSink queued(std::move(capture), QueueWake{1000, false});
    send_all(queued, messages);
    ASSERT_EQ(queued.finish(0), 0);
    ASSERT_EQ(queued_capture->messages.size(), direct.messages.size());
    EXPECT_TRUE(queued_capture->messages == direct.messages);
}

// A clock that moves 1 ms on at every reading, and a sink that notes the
// clock's time at each message it takes: whatever the thread's sleeps, no
// message may be taken before its time plus the hold.
std::atomic<MachineTime> g_ticking{0};
MachineTime ticking_now(void*) { return g_ticking.fetch_add(TIME_UNITS_PER_MS) + TIME_UNITS_PER_MS; }

struct ClockedSink : MidiSink {
    std::vector<MachineTime> taken_at, stamped;
    void take(const MidiMessage& m) override {
        taken_at.push_back(g_ticking.load());
        stamped.push_back(m.at);
    }
};

TEST(QueuedSink, AHeldSinkGetsEachMessageAtItsTimePlusTheHold) {
    g_ticking = 0;
    auto sink = std::make_unique<ClockedSink>();
    ClockedSink* clocked = sink.get();
    const MachineTime hold = 5 * TIME_UNITS_PER_MS;
    QueuedSink queued(std::move(sink), QueueWake{1000, true, hold, SinkClock{ticking_now, nullptr}});
    const uint8_t note[3] = {0x90, 0x3C, 0x40};
    const std::vector<MachineTime> times = {0, 0, 3 * TIME_UNITS_PER_MS, 20 * TIME_UNITS_PER_MS};
    for (MachineTime at : times) queued.take(MidiMessage{MIDI_MSG_CHANNEL, 0, false, note, 3, at, at});
    ASSERT_EQ(queued.finish(0), 0);
    ASSERT_EQ(clocked->stamped, times);
    for (size_t i = 0; i < times.size(); ++i) EXPECT_GE(clocked->taken_at[i], times[i] + hold) << i;
}

// A stop of the process must not hold back what was sent before it: settle
// hands every queued message on at once, however long the thread would
// sleep, and the byte log's buffer reaches its file.
TEST(QueuedSink, SettleHandsOnWhatWasSentBeforeAStop) {
    const std::vector<std::vector<uint8_t>> offs = {{0xB0, 0x78, 0x00}, {0xB1, 0x78, 0x00}, {0xB9, 0x78, 0x00}};

    auto capture = std::make_unique<CaptureSink>();
    CaptureSink* got = capture.get();
    QueuedSink queued(std::move(capture), QueueWake{60'000'000, false});
    send_all(queued, offs);
    queued.settle(10'000'000);
    EXPECT_EQ(got->messages.size(), offs.size());

    char path[] = "/tmp/quelp-settle-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    QueuedSink logged(std::make_unique<LogSink>(fdopen(fd, "w")), QueueWake{60'000'000, false});
    send_all(logged, offs);
    logged.settle(10'000'000);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    int lines = 0;
    for (char c : text.str()) lines += c == '\n';
    EXPECT_EQ(lines, 3) << text.str();
    EXPECT_EQ(logged.finish(0), 0);
    std::remove(path);
}

TEST(MessageRing, FullRingRefusesUntilTaken) {
    MessageRing ring;
    ring_init(ring, 4096);
    const uint8_t note[3] = {0x90, 0x3C, 0x64};
    MidiMessage m{MIDI_MSG_CHANNEL, 0, false, note, 3, 5, 6};
    int pushed = 0;
    while (ring_push(ring, m)) ++pushed;
    EXPECT_EQ(pushed, 4096 / 40) << "a 32-byte header and 8 bytes per note";
    MidiMessage got;
    ASSERT_TRUE(ring_peek(ring, &got));
    EXPECT_EQ(got.last_at, 6);
    ring_pop(ring);
    EXPECT_TRUE(ring_push(ring, m));
    EXPECT_FALSE(ring_push(ring, m));
    ring_discard(ring);
    EXPECT_TRUE(ring_empty(ring));
}

}  // namespace
