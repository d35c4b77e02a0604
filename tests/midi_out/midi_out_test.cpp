// Byte output on the sim machine: the S-MPU words of both packers, the
// 32-channel serial prefixes, the full queue, the same MIDI bytes on the
// line whichever interface carries them, and outputs that stop taking bytes.
#include "midi_out/midi_out.h"

#include <ostream>
#include <string>

#include "machine_access.h"
#include "midi_fixture.h"
#include "midi_out/midi_open.h"

namespace {

// One byte of a track's message as the engines pass it.
struct TrackByte {
    uint8_t byte;
    uint8_t is_status;
    uint8_t is_last;
};
using TrackMessage = std::vector<TrackByte>;

class MidiOutTest : public MidiTest {
protected:
    // Opens the interfaces the settings name; fails the test otherwise.
    void open() { ASSERT_EQ(midi_open_interfaces(), 0); clear_records(); }

    void send_track(uint16_t track, const TrackMessage& message) {
        for (const TrackByte& b : message) midi_track_send(track, b.byte, b.is_status, b.is_last);
    }
    void send_port(uint8_t port, const Bytes& bytes) {
        for (uint8_t b : bytes) midi_port_send(port, b);
    }
};

TrackMessage channel_message(const Bytes& bytes) {
    TrackMessage out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        out.push_back({bytes[i], static_cast<uint8_t>(i == 0), static_cast<uint8_t>(i + 1 == bytes.size())});
    }
    return out;
}

const Bytes kExclusive = {0xF0, 0x41, 0x10, 0x16, 0x12, 0x10, 0x00, 0x00, 0x00, 0x70, 0xF7};

TEST_F(MidiOutTest, SmpuTrackWords) {
    struct Case {
        const char* name;
        MidiInterface interface;
        TrackMessage message;
        Words want;
    };
    const Case cases[] = {
        {"note-on port B channel 3", IF_SMPU_B, channel_message({0x92, 60, 100}), {0x9012, 0x3C64}},
        {"program change", IF_SMPU_A, channel_message({0xC5, 10}), {0xC005, 0x0A00}},
        {"exclusive, F7 as last data byte", IF_SMPU_A, channel_message(kExclusive),
         {0xF000, 0x4110, 0x1612, 0x1000, 0x0000, 0x70F7}},
        {"exclusive, even data then F7", IF_SMPU_B, channel_message({0xF0, 0x41, 0x10, 0xF7}),
         {0xF010, 0x4110, 0xF700}},
        {"F7 as status word", IF_SMPU_A, {{0xF7, 1, 1}}, {0xF700}},
        {"F7 as status word, port B", IF_SMPU_B, {{0xF7, 1, 1}}, {0xF710}},
        {"status drops a pending data byte", IF_SMPU_A,
         {{0x90, 1, 0}, {60, 0, 0}, {0x80, 1, 0}, {61, 0, 0}, {0, 0, 1}}, {0x9000, 0x8000, 0x3D00}},
    };
    choose(IF_SMPU_A, IF_SMPU_B);
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        words.clear();
        smpu_track_packer = SmpuPacker{};
        track_interface[5] = c.interface;
        send_track(5, c.message);
        EXPECT_EQ(words, c.want);
    }
}

TEST_F(MidiOutTest, SmpuForegroundWords) {
    struct Case { const char* name; uint8_t port; Bytes bytes; Words want; };
    const Case cases[] = {
        {"exclusive with even data: F7 alone", 0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
         {0xF000, 0x7E7F, 0x0901, 0xF700}},
        {"exclusive with odd data: xxF7", 1, kExclusive,
         {0xF010, 0x4110, 0x1612, 0x1000, 0x0000, 0x70F7}},
        {"control change on port B", 1, {0xB0, 0x40, 0x00}, {0xB010, 0x4000}},
        {"status drops a pending data byte", 0, {0x90, 60, 0x80, 61, 0}, {0x9000, 0x8000, 0x3D00}},
    };
    choose(IF_SMPU_A, IF_SMPU_B);
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        words.clear();
        smpu_foreground_packer = SmpuPacker{};
        send_port(c.port, c.bytes);
        EXPECT_EQ(words, c.want);
    }
}

TEST_F(MidiOutTest, ThirtyTwoChannelPrefixes) {
    fit_nothing();
    set_serial_cs_active(m, true);
    choose(IF_RS232C_32CH_A, IF_RS232C_32CH_B);
    open();
    track_interface[0] = IF_RS232C_32CH_A;
    track_interface[1] = IF_RS232C_32CH_B;
    send_track(0, channel_message({0x90, 60, 100}));
    send_track(1, channel_message({0x91, 62, 90}));
    send_track(1, channel_message({0x81, 62, 0}));
    midi_drain_queues();
    EXPECT_EQ(f5_port, IF_RS232C_32CH_B);
    // The foreground path shares the selection: port B needs no prefix, A does.
    send_port(1, {0xB1, 0x7B, 0x00});
    send_port(0, {0xB0, 0x7B, 0x00});
    EXPECT_EQ(bytes_on(MIDI_LINE_SERIAL),
              (Bytes{0xF5, 0x01, 0x90, 60, 100, 0xF5, 0x02, 0x91, 62, 90, 0x81, 62, 0,
                     0xB1, 0x7B, 0x00, 0xF5, 0x01, 0xB0, 0x7B, 0x00}));
}

TEST_F(MidiOutTest, FullQueueSendsOldestByteFirst) {
    fit_card(m, MidiCard::Smpu, false);
    choose(IF_MPU98);
    open();
    for (int i = 0; i < 257; ++i) mpu98_enqueue(static_cast<uint8_t>(i));
    EXPECT_EQ(bytes_on(MIDI_LINE_MPU98), (Bytes{0}));
    EXPECT_EQ(mpu98_queue.count, 256);
    EXPECT_EQ(mpu98_queue.read_index, 1);
    EXPECT_EQ(mpu98_queue.write_index, 1);
    midi_drain_queues();
    Bytes want;
    for (int i = 0; i < 257; ++i) want.push_back(static_cast<uint8_t>(i));
    EXPECT_EQ(bytes_on(MIDI_LINE_MPU98), want);
    EXPECT_EQ(mpu98_queue.count, 0);
}

TEST_F(MidiOutTest, DrainTakesOneBytePerQueuePerPass) {
    fit_card(m, MidiCard::Smpu, false);
    choose(IF_MPU98, IF_SB16);
    open();
    for (uint8_t b : Bytes{1, 2, 3}) mpu98_enqueue(b);
    for (uint8_t b : Bytes{4, 5}) sb16_enqueue(b);
    midi_drain_queues();
    std::vector<MidiLine> order;
    for (const TapEntry& e : tap) order.push_back(e.line);
    EXPECT_EQ(order, (std::vector<MidiLine>{MIDI_LINE_MPU98, MIDI_LINE_SB16, MIDI_LINE_MPU98,
                                            MIDI_LINE_SB16, MIDI_LINE_MPU98}));
}

// Each readiness test reads the hardware once, plus what discarding input
// costs; counted in port accesses (1 us each on the sim machine).
TEST_F(MidiOutTest, ReadinessTestsReadTheirPorts) {
    struct Case {
        const char* name;
        void (*setup)(SimMachine&);
        int (*test)();
        int want;
        int accesses;
    };
    const Case cases[] = {
        {"rs232c ready", [](SimMachine&) {}, rs232c_tx_ready, 0, 1},
        {"rs232c busy", [](SimMachine& sm) { card_setup(sm, MidiCard::Serial).stalled = true; },
         rs232c_tx_ready, -1, 1},
        {"mpu98 ready", [](SimMachine&) {}, mpu98_tx_ready, 0, 2},
        {"mpu98 busy", [](SimMachine& sm) { card_setup(sm, MidiCard::Mpu98).stalled = true; },
         mpu98_tx_ready, -1, 2},
        // Per byte: status, poll, data; then status, status.
        {"mpu98 with two input bytes",
         [](SimMachine& sm) { sm.bus.mpu98.input_count = 2; }, mpu98_tx_ready, 0, 8},
        {"sb16 ready", [](SimMachine&) {}, sb16_tx_ready, 1, 2},
        {"sb16 busy", [](SimMachine& sm) { card_setup(sm, MidiCard::Sb16).stalled = true; },
         sb16_tx_ready, 0, 2},
        // Status, then the read's poll and data, then status and write port.
        {"sb16 with an input byte",
         [](SimMachine& sm) { sm.bus.sb16.answer_waiting = true; }, sb16_tx_ready, 1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_start();
        fit_card(m, MidiCard::Smpu, false);
        c.setup(m);
        const MachineTime t0 = m.now();
        EXPECT_EQ(c.test(), c.want);
        EXPECT_EQ(m.now() - t0, c.accesses * TIME_UNITS_PER_US);
        EXPECT_EQ(m.bus.mpu98.input_count, 0);
        EXPECT_FALSE(m.bus.sb16.answer_waiting);
    }
}

// A tick that arrives while the queues drain adds its bytes on top (onto a
// full queue, which sends its oldest byte itself); the drain sends them too,
// and every byte leaves once, in order.
uint16_t g_next_byte;
uint16_t g_last_byte;
int g_nested_ticks;
int g_full_ticks;

void enqueue_tick() {
    port_out8(0x00, 0x20);  // end of interrupt
    ++g_nested_ticks;
    // Onto a full queue only one byte, so that the tick stays shorter than
    // the timer period and the drain runs between ticks.
    int n = mpu98_queue.count == mpu98_queue.size ? 1 : 8;
    if (n == 1) ++g_full_ticks;
    for (int i = 0; i < n && g_next_byte < g_last_byte; ++i) {
        mpu98_enqueue(static_cast<uint8_t>(g_next_byte++ & 0x7F));
    }
}

TEST_F(MidiOutTest, DrainUnderNestedTicksKeepsEveryByteInOrder) {
    fit_card(m, MidiCard::Smpu, false);
    card_setup(m, MidiCard::Mpu98).busy_per_byte = 20 * TIME_UNITS_PER_US;
    choose(IF_MPU98);
    open();
    g_next_byte = 0;
    g_last_byte = 1500;
    g_nested_ticks = g_full_ticks = 0;
    while (g_next_byte < 200) mpu98_enqueue(static_cast<uint8_t>(g_next_byte++ & 0x7F));

    // Timer every 100 counts (about 41 us), faster than the card takes bytes.
    set_vector(VECTOR_TIMER, enqueue_tick);
    disable_interrupts();
    port_out8(0x77, 0x36);
    port_out8(0x71, 100);
    port_out8(0x71, 0);
    port_out8(0x02, static_cast<uint8_t>(port_in8(0x02) & ~0x01));
    enable_interrupts();
    while (g_next_byte < g_last_byte) midi_drain_queues();
    disable_interrupts();
    port_out8(0x02, static_cast<uint8_t>(port_in8(0x02) | 0x01));
    enable_interrupts();
    set_vector(VECTOR_TIMER, nullptr);
    midi_drain_queues();

    EXPECT_GT(g_nested_ticks, 100);
    EXPECT_GT(g_full_ticks, 10);
    Bytes want;
    for (uint16_t i = 0; i < g_last_byte; ++i) want.push_back(static_cast<uint8_t>(i & 0x7F));
    EXPECT_EQ(bytes_on(MIDI_LINE_MPU98), want);
}

TEST_F(MidiOutTest, RoutingRule) {
    struct Case { uint8_t dual; uint8_t channel; MidiInterface want; };
    choose(IF_SB16, IF_MPU98);
    for (Case c : {Case{2, 0x00, IF_SB16}, Case{2, 0x0F, IF_SB16}, Case{2, 0x10, IF_MPU98},
                   Case{2, 0x1F, IF_MPU98}, Case{0, 0x13, IF_SB16}}) {
        settings.dual_port = c.dual;
        EXPECT_EQ(midi_route_channel(c.channel), c.want) << int(c.channel);
    }
}

// What the player sends comes out on the interface's MIDI line as the same
// MIDI bytes, through the queues and through the foreground path.
struct LineCase {
    const char* name;
    MidiInterface interface;
    MidiLine line;
    Bytes prefix;  // what the line carries before the first message
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class MidiLineTest : public MidiOutTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(MidiLineTest, SameBytesOnTheLine) {
    const LineCase& c = GetParam();
    set_serial_cs_active(m, true);
    if (c.interface != IF_SMPU_A && c.interface != IF_SMPU_B) fit_card(m, MidiCard::Smpu, false);
    choose(c.interface);
    open();
    const std::vector<Bytes> messages = {
        {0x92, 60, 100}, {0xC5, 10}, kExclusive, {0xE0, 0x00, 0x40}, {0xD3, 0x05},
        {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, {0xB1, 0x7B, 0x00},
    };
    Bytes want = c.prefix;
    track_interface[3] = c.interface;
    for (const Bytes& msg : messages) {
        send_track(3, channel_message(msg));
        want.insert(want.end(), msg.begin(), msg.end());
    }
    midi_drain_queues();
    EXPECT_EQ(bytes_on(c.line), want);

    // The foreground path carries messages with even data counts and exclusives.
    clear_records();
    f5_port = 0;
    want = c.prefix;
    for (const Bytes& msg : messages) {
        if ((msg[0] & 0xE0) == 0xC0) continue;  // one data byte
        send_port(0, msg);
        want.insert(want.end(), msg.begin(), msg.end());
    }
    EXPECT_EQ(bytes_on(c.line), want);
    EXPECT_EQ(tap.size(), want.size());  // nothing on any other line
}

INSTANTIATE_TEST_SUITE_P(
    Interfaces, MidiLineTest,
    ::testing::Values(LineCase{"mpu98", IF_MPU98, MIDI_LINE_MPU98, {}},
                      LineCase{"rs232c", IF_RS232C, MIDI_LINE_SERIAL, {}},
                      LineCase{"sb16", IF_SB16, MIDI_LINE_SB16, {}},
                      LineCase{"smpu_a", IF_SMPU_A, MIDI_LINE_SMPU_A, {}},
                      LineCase{"smpu_b", IF_SMPU_B, MIDI_LINE_SMPU_B, {}},
                      LineCase{"rs232c_32ch_b", IF_RS232C_32CH_B, MIDI_LINE_SERIAL, {0xF5, 0x02}}),
    [](const ::testing::TestParamInfo<LineCase>& param) { return std::string(param.param.name); });

TEST_F(MidiOutTest, SerialBytesLeaveAtTheLineRate) {
    fit_nothing();
    set_serial_cs_active(m, true);
    choose(IF_RS232C);
    open();
    send_port(0, {0x90, 60, 100});
    ASSERT_EQ(tap.size(), 3u);
    // 10 bits at 2,457,600 / 79 bit/s, plus at most one status poll.
    const MachineTime byte_time = 10 * 79 * (TIME_UNITS_PER_SECOND / 2'457'600);
    for (size_t i = 1; i < tap.size(); ++i) {
        EXPECT_GE(tap[i].at - tap[i - 1].at, byte_time);
        EXPECT_LE(tap[i].at - tap[i - 1].at, byte_time + 2 * TIME_UNITS_PER_US);
    }
}

// Slow outputs lose nothing; outputs that stop taking bytes cost bounded time.
TEST_F(MidiOutTest, SlowOutputsKeepEveryByte) {
    fit_card(m, MidiCard::Smpu, false);
    card_setup(m, MidiCard::Mpu98).busy_per_byte = 300 * TIME_UNITS_PER_US;
    card_setup(m, MidiCard::Sb16).busy_per_byte = 500 * TIME_UNITS_PER_US;
    choose(IF_MPU98, IF_SB16);
    open();
    track_interface[0] = IF_MPU98;
    track_interface[1] = IF_SB16;
    Bytes want;
    for (int i = 0; i < 300; ++i) {
        auto b = static_cast<uint8_t>(i & 0x7F);
        midi_track_send(0, b, 0, 0);
        midi_track_send(1, b, 0, 0);
        want.push_back(b);
    }
    midi_drain_queues();
    EXPECT_EQ(bytes_on(MIDI_LINE_MPU98), want);
    EXPECT_EQ(bytes_on(MIDI_LINE_SB16), want);
}

TEST_F(MidiOutTest, StalledOutputsDoNotHang) {
    struct Case { const char* name; MidiInterface interface; MidiDeviceConfig MidiDeviceSetup::*card; };
    const Case cases[] = {
        {"mpu98", IF_MPU98, &MidiDeviceSetup::mpu98},
        {"sb16", IF_SB16, &MidiDeviceSetup::sb16},
        {"rs232c", IF_RS232C, &MidiDeviceSetup::serial},
        {"smpu", IF_SMPU_A, &MidiDeviceSetup::smpu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_start();
        set_serial_cs_active(m, true);
        if (c.interface != IF_SMPU_A) fit_card(m, MidiCard::Smpu, false);
        choose(c.interface);
        open();
        (m.bus.midi_setup.*(c.card)).stalled = true;
        const MachineTime t0 = m.now();
        track_interface[0] = c.interface;
        for (int i = 0; i < 1000; ++i) send_track(0, channel_message({0x90, 60, 100}));
        midi_drain_queues();
        for (int i = 0; i < 200; ++i) send_port(0, {0x80, 60, 0});
        // The first wait runs out (about 0.1 s); after that each byte is one test.
        EXPECT_LT(m.now() - t0, 2 * TIME_UNITS_PER_SECOND);
        EXPECT_TRUE(tap.empty());

        // Once the output takes bytes again, they flow.
        (m.bus.midi_setup.*(c.card)).stalled = false;
        send_track(0, channel_message({0x90, 61, 100}));
        midi_drain_queues();
        send_port(0, {0x80, 61, 0});
        EXPECT_EQ(tap.size(), 6u);
    }
}

}  // namespace
