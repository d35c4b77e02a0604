// The MIDI byte-stream parser and the serial line's module select: the
// messages a module would take from a line, whatever way the bytes arrive.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "sinks/midi_streams.h"

namespace {

struct Msg {
    MidiMessageKind kind;
    uint8_t stream;
    bool running;
    std::vector<uint8_t> bytes;
    MachineTime at;
    bool operator==(const Msg&) const = default;
};

void PrintTo(const Msg& m, std::ostream* os) {
    *os << "{kind " << int(m.kind) << " stream " << int(m.stream) << (m.running ? " running" : "") << " at "
        << m.at << ":";
    for (uint8_t b : m.bytes) *os << ' ' << std::hex << int(b) << std::dec;
    *os << "}";
}

void record(void* ctx, const MidiMessage& m) {
    static_cast<std::vector<Msg>*>(ctx)->push_back(
        {m.kind, m.stream, m.running_status, std::vector<uint8_t>(m.bytes, m.bytes + m.length), m.at});
}

// Byte i of a stream arrives at machine time 10 * i + 5.
MachineTime at(size_t i) { return static_cast<MachineTime>(10 * i + 5); }

// Every kind of traffic a line can carry, with real-time bytes inside
// messages and exclusives, and the faults a module drops.
const std::vector<uint8_t> kStream = {
    0x90, 0x3C, 0x64,              // 0: note-on
    0x3C, 0x00,                    // 3: running status
    0x40, 0xF8, 0x7F,              // 5: running status with a clock inside
    0xC0, 0x05,                    // 8: program change
    0x06,                          // 10: running program change
    0xF0, 0x41, 0xFE, 0x10, 0xF7,  // 11: exclusive with active sensing inside
    0x3C,                          // 16: no running status after an exclusive
    0xB0, 0x07,                    // 17: cut short by the next status
    0xE0, 0x00, 0x40,              // 19: pitch bend
    0xF1, 0x20,                    // 22: MTC quarter frame
    0x20,                          // 24: system common cancelled running status
    0xF7,                          // 25: lone end of exclusive
    0xF0, 0x7E, 0x7F,              // 26: exclusive cut short
    0xF6,                          // 29: tune request
    0xFF,                          // 30: system reset
    0xD0, 0x33,                    // 31: channel pressure
};

std::vector<Msg> expected(uint8_t stream) {
    auto m = [&](MidiMessageKind k, std::vector<uint8_t> b, size_t first, bool running = false) {
        return Msg{k, stream, running, std::move(b), at(first)};
    };
    return {
        m(MIDI_MSG_CHANNEL, {0x90, 0x3C, 0x64}, 0),
        m(MIDI_MSG_CHANNEL, {0x90, 0x3C, 0x00}, 3, true),
        m(MIDI_MSG_REALTIME, {0xF8}, 6),
        m(MIDI_MSG_CHANNEL, {0x90, 0x40, 0x7F}, 5, true),
        m(MIDI_MSG_CHANNEL, {0xC0, 0x05}, 8),
        m(MIDI_MSG_CHANNEL, {0xC0, 0x06}, 10, true),
        m(MIDI_MSG_REALTIME, {0xFE}, 13),
        m(MIDI_MSG_SYSEX, {0xF0, 0x41, 0x10, 0xF7}, 11),
        m(MIDI_MSG_FRAGMENT, {0x3C}, 16),
        m(MIDI_MSG_FRAGMENT, {0xB0, 0x07}, 17),
        m(MIDI_MSG_CHANNEL, {0xE0, 0x00, 0x40}, 19),
        m(MIDI_MSG_COMMON, {0xF1, 0x20}, 22),
        m(MIDI_MSG_FRAGMENT, {0x20}, 24),
        m(MIDI_MSG_FRAGMENT, {0xF7}, 25),
        m(MIDI_MSG_FRAGMENT, {0xF0, 0x7E, 0x7F}, 26),
        m(MIDI_MSG_COMMON, {0xF6}, 29),
        m(MIDI_MSG_REALTIME, {0xFF}, 30),
        m(MIDI_MSG_CHANNEL, {0xD0, 0x33}, 31),
    };
}

// Two lines fed the same bytes in turns of `chunk` bytes: each keeps its
// own state, so each must see the whole list no matter how the turns fall.
TEST(MidiParser, SameMessagesWhateverTheChunking) {
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, kStream.size()}) {
        SCOPED_TRACE(chunk);
        std::vector<Msg> got;
        MidiStreamSet s;
        midi_streams_init(s, record, &got);
        for (size_t start = 0; start < kStream.size(); start += chunk) {
            size_t end = std::min(start + chunk, kStream.size());
            for (MidiLine line : {MIDI_LINE_MPU98, MIDI_LINE_SB16}) {
                for (size_t i = start; i < end; ++i) midi_streams_put(s, line, kStream[i], at(i));
            }
        }
        std::vector<Msg> mpu, sb16;
        for (const Msg& m : got) (m.stream == MIDI_STREAM_MPU98 ? mpu : sb16).push_back(m);
        EXPECT_EQ(mpu, expected(MIDI_STREAM_MPU98));
        EXPECT_EQ(sb16, expected(MIDI_STREAM_SB16));
    }
}

TEST(MidiParser, EndOfLineHandsOnTheMessageInProgress) {
    std::vector<Msg> got;
    MidiParser p;
    midi_parser_init(p, record, &got, 0);
    for (uint8_t b : std::vector<uint8_t>{0x90, 0x3C, 0x64, 0x3C}) midi_parser_put(p, b, 7);
    midi_parser_end(p);
    midi_parser_put(p, 0x3C, 9);  // running status does not survive the end
    std::vector<Msg> want = {{MIDI_MSG_CHANNEL, 0, false, {0x90, 0x3C, 0x64}, 7},
                             {MIDI_MSG_FRAGMENT, 0, false, {0x3C}, 7},
                             {MIDI_MSG_FRAGMENT, 0, false, {0x3C}, 9}};
    EXPECT_EQ(got, want);
}

// An exclusive longer than the parser keeps whole goes on in fragments
// only: its last piece must not pass for a whole exclusive.
TEST(MidiParser, OversizedExclusiveIsOnlyFragments) {
    std::vector<Msg> got;
    MidiParser p;
    midi_parser_init(p, record, &got, 0);
    midi_parser_put(p, 0xF0, 0);
    for (uint32_t i = 0; i < MIDI_SYSEX_MAX; ++i) midi_parser_put(p, 0x11, 1);
    midi_parser_put(p, 0xF7, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, MIDI_MSG_FRAGMENT);
    EXPECT_EQ(got[0].bytes.size(), MIDI_SYSEX_MAX);
    EXPECT_EQ(got[1].kind, MIDI_MSG_FRAGMENT);
    EXPECT_EQ(got[1].bytes, (std::vector<uint8_t>{0x11, 0xF7}));
}

// 32-channel serial mode: F5 01 / F5 02 pick the module; each module keeps
// its own running status across the other's messages.
TEST(SerialDemux, PrefixSelectsTheModule) {
    const std::vector<uint8_t> bytes = {
        0x90, 0x3C, 0x64,        // 0: no prefix yet: module 1
        0xF5, 0x02,              // 3
        0x91, 0x40, 0x64,        // 5: module 2
        0xF5, 0xF8, 0x01,        // 8: a clock between F5 and its module byte
        0x3C, 0x00,              // 11: module 1's running status 90
        0xF5, 0x03,              // 13: unknown module: module 1 kept
        0xF5, 0xC0, 0x01,        // 15: F5 followed by a status selects nothing
    };
    std::vector<Msg> got;
    MidiStreamSet s;
    midi_streams_init(s, record, &got);
    for (size_t i = 0; i < bytes.size(); ++i) midi_streams_put(s, MIDI_LINE_SERIAL, bytes[i], at(i));
    const uint8_t one = MIDI_STREAM_SERIAL_1, two = MIDI_STREAM_SERIAL_2;
    std::vector<Msg> want = {
        {MIDI_MSG_CHANNEL, one, false, {0x90, 0x3C, 0x64}, at(0)},
        {MIDI_MSG_PORT_SELECT, two, false, {0xF5, 0x02}, at(3)},
        {MIDI_MSG_CHANNEL, two, false, {0x91, 0x40, 0x64}, at(5)},
        {MIDI_MSG_REALTIME, two, false, {0xF8}, at(9)},
        {MIDI_MSG_PORT_SELECT, one, false, {0xF5, 0x01}, at(8)},
        {MIDI_MSG_CHANNEL, one, true, {0x90, 0x3C, 0x00}, at(11)},
        {MIDI_MSG_PORT_SELECT, one, false, {0xF5, 0x03}, at(13)},
        {MIDI_MSG_CHANNEL, one, false, {0xC0, 0x01}, at(16)},
    };
    EXPECT_EQ(got, want);
}

}  // namespace
