// Opening and probing the MIDI interfaces on the sim machine: which cards
// bind to ports A and B, what is left untouched, the serial port's rate,
// the environment's ports, and cards that never answer.
#include "machine_access.h"
#include "midi_out/midi_open.h"

#include <string>

#include "midi_fixture.h"

namespace {

class MidiOpenTest : public MidiTest {};

// Which cards the machine has, what the command line chose, and the outcome.
struct ProbeCase {
    const char* name;
    bool smpu, mpu98, sb16, cs_active;
    int count;  // interfaces from the command line (0: probe)
    MidiInterface a, b;
    int result;
    int dual_port;
    MidiInterface want_a, want_b;
    bool serial_opened;
};

TEST_F(MidiOpenTest, ProbeAndOptionsBindPorts) {
    const ProbeCase cases[] = {
        {"smpu alone", true, false, false, false, 0, IF_MPU98, IF_MPU98, 0, 2, IF_SMPU_A,
         IF_SMPU_B, false},
        {"smpu with every other card", true, true, true, true, 0, IF_MPU98, IF_MPU98, 0, 2,
         IF_SMPU_A, IF_SMPU_B, false},
        {"mpu98 and sb16", false, true, true, true, 0, IF_MPU98, IF_MPU98, 0, 2, IF_MPU98,
         IF_SB16, false},
        {"mpu98 alone, cs inactive", false, true, false, false, 0, IF_MPU98, IF_MPU98, 0, 2,
         IF_MPU98, IF_RS232C, true},
        {"sb16 alone, cs inactive", false, false, true, false, 0, IF_MPU98, IF_MPU98, 0, 2,
         IF_SB16, IF_RS232C, true},
        {"serial alone, cs active", false, false, false, true, 0, IF_MPU98, IF_MPU98, 0, 0,
         IF_RS232C, IF_MPU98, true},
        {"nothing, cs inactive", false, false, false, false, 0, IF_MPU98, IF_MPU98, 9, 2,
         IF_MPU98, IF_MPU98, true},
        {"-SMPUB alone", true, false, false, false, 1, IF_SMPU_B, IF_MPU98, 0, 0, IF_SMPU_B,
         IF_MPU98, false},
        {"-SMPUA -SMPUB", true, false, false, false, 2, IF_SMPU_A, IF_SMPU_B, 0, 2, IF_SMPU_A,
         IF_SMPU_B, false},
        {"-SB -MPU", false, true, true, false, 2, IF_SB16, IF_MPU98, 0, 2, IF_SB16, IF_MPU98,
         false},
        {"-MPU without the card", false, false, true, true, 1, IF_MPU98, IF_MPU98, 9, 0,
         IF_MPU98, IF_MPU98, false},
        {"-SB -RS, cs inactive", false, false, true, false, 2, IF_SB16, IF_RS232C, 9, 2, IF_SB16,
         IF_RS232C, true},
        {"-RS, cs active", false, false, false, true, 1, IF_RS232C, IF_MPU98, 0, 0, IF_RS232C,
         IF_MPU98, true},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_start();
        fit_card(m, MidiCard::Smpu, c.smpu);
        fit_card(m, MidiCard::Mpu98, c.mpu98);
        fit_card(m, MidiCard::Sb16, c.sb16);
        set_serial_cs_active(m, c.cs_active);
        if (c.count == 1) choose(c.a);
        if (c.count == 2) choose(c.a, c.b);

        EXPECT_EQ(midi_open_interfaces(), c.result);
        if (c.result == 0) {
            EXPECT_EQ(settings.dual_port, c.dual_port);
            EXPECT_EQ(settings.interface_count, c.dual_port == 2 ? 2 : 1);
            EXPECT_EQ(settings.port_a_interface, c.want_a);
            if (c.dual_port == 2) {
                EXPECT_EQ(settings.port_b_interface, c.want_b);
            }
        }
        EXPECT_EQ(serial_mode_words(m) > 0, c.serial_opened);
        EXPECT_EQ(rs232c_queue.buffer != nullptr, c.serial_opened);
        EXPECT_EQ(smpu_in_native_mode(m), c.smpu && (c.count == 0 || c.want_a >= IF_SMPU_A));
    }
}

TEST_F(MidiOpenTest, SmpuFoundLeavesOtherCardsAlone) {
    // The MPU-PC98 sits elsewhere so that the S-MPU does not hide it.
    card_setup(m, MidiCard::Mpu98).base = 0xE1D0;
    m.environment["MPU"] = "AE1";
    ASSERT_EQ(midi_open_interfaces(), 0);
    EXPECT_FALSE(mpu98_in_uart_mode(m));
    EXPECT_FALSE(sb16_in_midi_uart_mode(m));
    EXPECT_EQ(serial_mode_words(m), 0);
    EXPECT_EQ(mpu98_queue.buffer, nullptr);
    EXPECT_EQ(sb16_queue.buffer, nullptr);
}

TEST_F(MidiOpenTest, SerialRateDivisor) {
    struct Case { bool eight_mhz; uint8_t rate2; uint16_t divisor; };
    for (Case c : {Case{false, 0, 79}, Case{true, 0, 64}, Case{false, 1, 64}, Case{true, 1, 52}}) {
        SCOPED_TRACE(c.divisor);
        fresh_start();
        power_on(c.eight_mhz);
        choose(IF_RS232C);
        settings.rs232c_38400 = c.rate2;
        ASSERT_EQ(midi_open_interfaces(), 0);
        EXPECT_EQ(timer_reload(m, 2), c.divisor);
        EXPECT_EQ(timer_counter(m, 2).mode, 3);
        EXPECT_EQ(serial_mode(m), 0x4D);
        EXPECT_EQ(serial_command(m), 0x35);
    }
}

TEST_F(MidiOpenTest, ThirtyTwoChannelModeOpensSerialOnce) {
    fit_nothing();
    set_serial_cs_active(m, true);
    choose(IF_RS232C_32CH_A, IF_RS232C_32CH_B);
    ASSERT_EQ(midi_open_interfaces(), 0);
    // Power-on sync mode, then the internal reset and one asynchronous mode word.
    EXPECT_EQ(serial_mode_words(m), 2);
}

TEST(EnvPortByte, ReadsTwoHexDigitsAfterA) {
    struct Case { const char* value; int result; uint8_t v; };
    const Case cases[] = {
        {"AE0", 0, 0xE0},   {"AD2 I3", 0, 0xD2}, {"A220 I5 D1", 0, 0x22}, {"ae0", 0, 0xE0},
        {"xAZ1", 0, 0x01},  {"I5 D1 H5", -1, 0},  {"A2", -1, 0},          {"", -1, 0},
        {"T6 AC0", 0, 0xC0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        uint8_t v = 0;
        EXPECT_EQ(env_port_byte(c.value, &v), c.result);
        if (c.result == 0) {
            EXPECT_EQ(v, c.v);
        }
    }
    uint8_t v = 0;
    EXPECT_EQ(env_port_byte(nullptr, &v), -1);
}

TEST_F(MidiOpenTest, EnvironmentMovesPorts) {
    card_setup(m, MidiCard::Smpu).base = 0xC0D0;
    m.environment["SMPU"] = "AC0";
    card_setup(m, MidiCard::Sb16).base = 0x20D4;
    m.environment["BLASTER"] = "A20 I5 D1";  // no card at 0x2020: the SB16 is not found
    EXPECT_EQ(smpu_detect(), 1);
    EXPECT_EQ(smpu_ports.compat_data, 0xC0D0);
    EXPECT_EQ(smpu_ports.native_status, 0xC0DA);
    EXPECT_EQ(sb16_open(1), 0);
    EXPECT_EQ(sb16_ports.write, 0x2C20);

    fit_card(m, MidiCard::Smpu, false);
    card_setup(m, MidiCard::Mpu98).base = 0xE2D0;
    m.environment["MPU"] = "AE2";
    EXPECT_EQ(mpu98_detect(), 0);
    EXPECT_EQ(mpu98_ports.data, 0xE2D0);
    EXPECT_EQ(mpu98_ports.status, 0xE2D2);

    m.environment["BLASTER"] = "I5 D1 H5";  // no 'A': the table keeps its ports
    sb16_set_base(0xD4);
    EXPECT_EQ(sb16_open(1), 1);
    EXPECT_EQ(sb16_ports.base, 0x20D4);
    EXPECT_EQ(sb16_ports.read_status, 0x2ED4);
}

// A card that never answers is not found, and the probe moves on in
// bounded machine time.
TEST_F(MidiOpenTest, CardsThatNeverAnswerAreNotFound) {
    const MachineTime bound = 2 * TIME_UNITS_PER_SECOND;
    m.bus.midi_setup.smpu_start_stuck = true;
    MachineTime t0 = m.now();
    EXPECT_EQ(smpu_detect(), 0);
    EXPECT_LT(m.now() - t0, bound);

    m.bus.midi_setup.smpu_start_stuck = false;
    card_setup(m, MidiCard::Smpu).stalled = true;
    t0 = m.now();
    EXPECT_EQ(smpu_detect(), 0);
    EXPECT_LT(m.now() - t0, bound);

    fit_card(m, MidiCard::Smpu, false);
    card_setup(m, MidiCard::Mpu98).stalled = true;
    t0 = m.now();
    EXPECT_EQ(mpu98_detect(), 2);
    EXPECT_LT(m.now() - t0, bound);

    card_setup(m, MidiCard::Sb16).stalled = true;
    t0 = m.now();
    EXPECT_EQ(sb16_open(1), 0);
    EXPECT_LT(m.now() - t0, bound);
}

// The CS line is tested again 100 ms after an inactive first test.
TEST_F(MidiOpenTest, SerialCsLineGetsOneRetry) {
    struct Case { MidiInterface a; int cs_after_ms; int result; };
    for (Case c : {Case{IF_RS232C, 0, 0}, Case{IF_RS232C, 50, 0}, Case{IF_RS232C, 150, 9},
                   Case{IF_RS232C_32CH_A, 50, 0}, Case{IF_RS232C_32CH_A, 150, 9}}) {
        SCOPED_TRACE(testing::Message() << int(c.a) << " CS up after " << c.cs_after_ms << " ms");
        fresh_start();
        fit_nothing();
        set_serial_cs_active(m, true);
        const MachineTime t0 = m.now();
        m.bus.midi_setup.serial_cs_active_from = t0 + c.cs_after_ms * TIME_UNITS_PER_MS;
        if (c.a == IF_RS232C) {
            choose(c.a);
        } else {
            choose(c.a, IF_RS232C_32CH_B);
        }
        EXPECT_EQ(midi_open_interfaces(), c.result);
        // The second test comes only after an inactive first one.
        EXPECT_EQ(m.now() - t0 >= 100 * TIME_UNITS_PER_MS, c.cs_after_ms > 0);
    }
}

// The MPU-PC98 handshake polls 256 times for input while flushing and 4,096
// times in each command send; an absent card costs exactly that.
TEST_F(MidiOpenTest, MpuDetectPollCounts) {
    fit_nothing();
    const MachineTime t0 = m.now();
    EXPECT_EQ(mpu98_detect(), 2);
    const int64_t flush = 32 * 256;
    const int64_t attempts = 10 * (4096 + 256);
    EXPECT_EQ(m.now() - t0,
              2 * ((flush + attempts) * TIME_UNITS_PER_US + 100 * TIME_UNITS_PER_MS));
}

TEST_F(MidiOpenTest, NoMemoryForAQueueFails) {
    // Blocks an earlier test left for reuse would hide the failure.
    uint8_t* spares[3];
    for (int i = 0; i < 3; ++i) {
        spares[i] = queue_spare_blocks[i];
        queue_spare_blocks[i] = nullptr;
    }
    struct Case { const char* name; int count; MidiInterface a; bool mpu98; };
    for (Case c : {Case{"-MPU", 1, IF_MPU98, true}, Case{"-SB", 1, IF_SB16, false},
                   Case{"-RS", 1, IF_RS232C, false}, Case{"probe, mpu98", 0, IF_MPU98, true},
                   Case{"probe, sb16", 0, IF_MPU98, false}}) {
        SCOPED_TRACE(c.name);
        fresh_start();
        fit_card(m, MidiCard::Smpu, false);
        fit_card(m, MidiCard::Mpu98, c.mpu98);
        m.heap_limit = 1;
        if (c.count == 1) choose(c.a);
        EXPECT_EQ(midi_open_interfaces(), 9);
    }
    for (int i = 0; i < 3; ++i) queue_spare_blocks[i] = spares[i];
}

TEST_F(MidiOpenTest, CloseResetsCardsAndReleasesSb16Queue) {
    fit_card(m, MidiCard::Smpu, false);
    choose(IF_MPU98, IF_SB16);
    ASSERT_EQ(midi_open_interfaces(), 0);
    ASSERT_TRUE(mpu98_in_uart_mode(m));
    ASSERT_TRUE(sb16_in_midi_uart_mode(m));
    midi_close_interfaces();
    EXPECT_FALSE(mpu98_in_uart_mode(m));
    EXPECT_FALSE(sb16_in_midi_uart_mode(m));
    EXPECT_EQ(sb16_queue.buffer, nullptr);
    EXPECT_TRUE(tap.empty());  // nothing reached a MIDI line
}

}  // namespace
