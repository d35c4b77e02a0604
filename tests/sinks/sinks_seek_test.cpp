// A seek as the sinks hear it (sinks_hold_notes): the notes sounding stop
// at once (a held sustain pedal lets go and comes back down), the stretch
// passed over sends everything but its notes at its start, in order, and
// what comes after it is heard that much earlier; the end of a note held
// back is not sent. Two seeks add up.
#include <gtest/gtest.h>

#include <vector>

#include "sinks/sink_capture.h"
#include "sinks/sinks.h"

namespace {

constexpr MachineTime MS = TIME_UNITS_PER_MS;

struct Heard {
    MachineTime at;
    std::vector<uint8_t> bytes;
    bool operator==(const Heard&) const = default;
};

class SinksSeek : public ::testing::Test {
protected:
    void SetUp() override { sinks_route(router, MIDI_LINE_MPU98, &capture); }
    void TearDown() override { sinks_finish(router, 0); }
    void send(MachineTime at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) sinks_put(router, MIDI_LINE_MPU98, b, at);
    }
    std::vector<Heard> heard() const {
        std::vector<Heard> out;
        for (const CapturedMessage& m : capture.messages) out.push_back({m.at, m.bytes});
        return out;
    }
    SinkRouter router;
    CaptureSink capture;
};

TEST_F(SinksSeek, TheStretchIsChasedAndCutOut) {
    send(0, {0x90, 60, 100});                   // sounds across the seek
    send(1 * MS, {0xB0, 64, 127});              // pedal down
    sinks_hold_notes(router, 10 * MS, 110 * MS);
    send(20 * MS, {0xC0, 5});                   // chased
    send(30 * MS, {0x91, 62, 90});              // held back ...
    send(40 * MS, {0xB1, 7, 80});               // chased, in order
    send(50 * MS, {0xE0, 0x00, 0x50});          // chased
    send(60 * MS, {0xF0, 0x41, 0x10, 0xF7});    // chased
    send(120 * MS, {0x81, 62, 0});              // ... and so is its end
    send(130 * MS, {0x90, 64, 100});            // after: 100 ms earlier
    send(140 * MS, {0x80, 64, 0});
    const std::vector<Heard> want = {
        {0, {0x90, 60, 100}},
        {1 * MS, {0xB0, 64, 127}},
        {10 * MS, {0xB0, 64, 0}},  // the pedal lets go, the note stops, the pedal is down again
        {10 * MS, {0x80, 60, 0}},
        {10 * MS, {0xB0, 64, 127}},
        {10 * MS, {0xC0, 5}},
        {10 * MS, {0xB1, 7, 80}},
        {10 * MS, {0xE0, 0x00, 0x50}},
        {10 * MS, {0xF0, 0x41, 0x10, 0xF7}},
        {30 * MS, {0x90, 64, 100}},
        {40 * MS, {0x80, 64, 0}},
    };
    EXPECT_EQ(heard(), want);
    EXPECT_EQ(router.shift, 100 * MS);
}

TEST_F(SinksSeek, TwoSeeksAddUpAndAnOpenHoldDropsLateNotes) {
    sinks_hold_notes(router, 10 * MS, 20 * MS);
    send(25 * MS, {0x90, 60, 100});  // 15 ms
    // The real-time machine's hold: notes stay back until it ends, whatever their time.
    sinks_hold_notes(router, 30 * MS, 50 * MS, true);
    send(55 * MS, {0x90, 61, 100});  // dropped: the hold is open
    send(56 * MS, {0xB0, 10, 20});   // 26 ms
    sinks_end_hold(router);
    send(60 * MS, {0x90, 62, 100});  // 30 ms
    const std::vector<Heard> want = {
        {15 * MS, {0x90, 60, 100}},
        {20 * MS, {0x80, 60, 0}},  // silenced at the second seek
        {26 * MS, {0xB0, 10, 20}},
        {30 * MS, {0x90, 62, 100}},
    };
    EXPECT_EQ(heard(), want);
}

TEST_F(SinksSeek, MutedHearsNothing) {
    sinks_mute(router, true);
    send(5 * MS, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    send(6 * MS, {0x90, 60, 100});
    sinks_mute(router, false);
    send(7 * MS, {0xC0, 1});
    ASSERT_EQ(heard().size(), 1u);
    EXPECT_EQ(heard()[0].bytes, (std::vector<uint8_t>{0xC0, 1}));
}

}  // namespace
