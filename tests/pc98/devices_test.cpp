// The MIDI interface cards of the emulated PC-98, driven through their
// ports: what reaches each MIDI line, how absent and shared cards answer,
// and the host's card setup from the environment.
#include <map>
#include <string>
#include <vector>

#include "machine_access.h"
#include "pc98/devices_config.h"
#include "platform/platform.h"
#include "sim_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class DevicesTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        wire();
    }
    void wire() {
        set_midi_tap(m, MidiTap{this, [](void* ctx, MidiLine line, uint8_t byte, MachineTime) {
                                     static_cast<DevicesTest*>(ctx)->lines[line].push_back(byte);
                                 }});
    }
    void smpu_word(uint16_t word) {
        port_out16(0xE0D4, word);
        port_out16(0xE0D8, 1);
    }
    std::map<MidiLine, Bytes> lines;
};

TEST_F(DevicesTest, SmpuTurnsWordsBackIntoBytes) {
    struct Case {
        const char* name;
        std::vector<uint16_t> words;
        Bytes a, b;
    };
    const Case cases[] = {
        {"note on B, running status", {0x9012, 0x3C64, 0x3E00}, {}, {0x92, 0x3C, 0x64, 0x3E, 0x00}},
        {"one data byte per word", {0xC005, 0x0A00, 0x0B00}, {0xC5, 0x0A, 0x0B}, {}},
        {"exclusive ending xxF7", {0xF000, 0x4110, 0x0000, 0x70F7},
         {0xF0, 0x41, 0x10, 0x00, 0x00, 0x70, 0xF7}, {}},
        {"exclusive ending F700 on its port", {0xF010, 0x4110, 0xF700}, {}, {0xF0, 0x41, 0x10, 0xF7}},
        {"F710 ends an exclusive on port B", {0xF000, 0x4110, 0xF710}, {0xF0, 0x41, 0x10}, {0xF7}},
        {"system messages", {0xF002, 0x1020, 0xF003, 0x0500, 0xF008}, {0xF2, 0x10, 0x20, 0xF3, 0x05, 0xF8}, {}},
        {"ports interleaved", {0xB010, 0x7B00, 0xB000, 0x7B00}, {0xB0, 0x7B, 0x00}, {0xB0, 0x7B, 0x00}},
        {"command words are no MIDI", {0xED00, 0xE105}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.power_on(false);
        wire();
        lines.clear();
        smpu_word(0xED00);  // native start
        for (uint16_t w : c.words) smpu_word(w);
        EXPECT_EQ(lines[MIDI_LINE_SMPU_A], c.a);
        EXPECT_EQ(lines[MIDI_LINE_SMPU_B], c.b);
    }
}

TEST_F(DevicesTest, SmpuStatusLatchReadsBackAndRestores) {
    uint16_t v = port_in16(0xE0DA);
    port_out16(0xE0DA, static_cast<uint16_t>(((v >> 9) & 0x1F) ^ 0x1F));
    uint16_t w = port_in16(0xE0DA);
    EXPECT_EQ((w ^ v) & 0x3E00, 0x3E00);
    port_out16(0xE0DA, v & 0x3E00);
    EXPECT_EQ(port_in16(0xE0DA) & 0x3E00, v & 0x3E00);
}

TEST_F(DevicesTest, AbsentAndSharedCards) {
    // The S-MPU and the MPU-PC98 both sit at 0xE0D0: the S-MPU answers.
    port_out8(0xE0D2, 0x3F);
    EXPECT_EQ(port_in8(0xE0D0), 0xFE);
    port_out8(0xE0D0, 0x90);
    EXPECT_EQ(lines[MIDI_LINE_SMPU_A], Bytes{0x90});
    EXPECT_TRUE(lines[MIDI_LINE_MPU98].empty());

    fit_card(m, MidiCard::Smpu, false);
    fit_card(m, MidiCard::Mpu98, false);
    fit_card(m, MidiCard::Sb16, false);
    fit_card(m, MidiCard::Serial, false);
    m.power_on(false);  // the setup survives a power-on
    EXPECT_FALSE(card_fitted(m, MidiCard::Smpu));
    uint32_t unknown = unknown_port_accesses(m);
    for (int port : {0xE0D0, 0xE0D2, 0x2ED2, 0x2AD2, 0x2CD2, 0x30, 0x32, 0x33}) {
        EXPECT_EQ(port_in8(static_cast<uint16_t>(port)), 0xFF) << std::hex << port;
    }
    EXPECT_EQ(port_in16(0xE0DA), 0xFFFF);
    EXPECT_EQ(unknown_port_accesses(m), unknown);  // an empty slot, not an unknown port
}

TEST_F(DevicesTest, MpuUartModeTakesOnlyReset) {
    fit_card(m, MidiCard::Smpu, false);
    port_out8(0xE0D2, 0x3F);
    EXPECT_EQ(port_in8(0xE0D0), 0xFE);
    port_out8(0xE0D2, 0xFE);  // not understood in UART mode
    EXPECT_EQ(port_in8(0xE0D2) & 0x80, 0x80);
    port_out8(0xE0D0, 0xF8);
    port_out8(0xE0D2, 0xFF);  // leaves UART mode without an acknowledge
    EXPECT_EQ(port_in8(0xE0D2) & 0x80, 0x80);
    port_out8(0xE0D0, 0xF8);  // intelligent mode again: not a MIDI byte
    EXPECT_EQ(lines[MIDI_LINE_MPU98], Bytes{0xF8});
    port_out8(0xE0D2, 0xFF);  // outside UART mode the reset is acknowledged
    EXPECT_EQ(port_in8(0xE0D0), 0xFE);
}

TEST_F(DevicesTest, Sb16AnswersResetAndEntersMidiMode) {
    EXPECT_EQ(port_in8(0x2ED2) & 0x80, 0);
    port_out8(0x26D2, 1);
    port_out8(0x26D2, 0);
    delay_ms(1);
    EXPECT_EQ(port_in8(0x2ED2) & 0x80, 0x80);
    EXPECT_EQ(port_in8(0x2AD2), 0xAA);
    EXPECT_EQ(port_in8(0x2ED2) & 0x80, 0);
    port_out8(0x2CD2, 0x34);
    port_out8(0x2CD2, 0x90);
    port_out8(0x26D2, 1);  // a reset leaves MIDI mode
    port_out8(0x26D2, 0);
    port_out8(0x2CD2, 0x91);
    EXPECT_EQ(lines[MIDI_LINE_SB16], Bytes{0x90});
}

TEST_F(DevicesTest, SerialCsLineAndRateFactor) {
    EXPECT_EQ(port_in8(0x33) & 0x40, 0);
    set_serial_cs_active(m, false);
    EXPECT_EQ(port_in8(0x33) & 0x40, 0x40);

    port_out8(0x30, 0x90);  // no mode yet: nothing is sent
    port_out8(0x77, 0xB6);
    port_out8(0x75, 8);
    port_out8(0x75, 0);
    for (int w : {0x00, 0x00, 0x00, 0x40, 0x4E, 0x01}) port_out8(0x32, static_cast<uint8_t>(w));  // x16 clock
    EXPECT_EQ(usart_byte_time(m.bus.usart, m.bus.pit), 10 * 16 * 8 * 8'125);
    port_out8(0x30, 0x91);
    EXPECT_EQ(port_in8(0x32) & 0x01, 0);  // busy for the byte time
    delay_ms(1);
    EXPECT_EQ(port_in8(0x32) & 0x01, 1);
    EXPECT_EQ(lines[MIDI_LINE_SERIAL], Bytes{0x91});
}

std::map<std::string, std::string> g_env;
const char* fake_getenv(const char* name) {
    auto it = g_env.find(name);
    return it == g_env.end() ? nullptr : it->second.c_str();
}

TEST_F(DevicesTest, HostSetupFromEnvironment) {
    g_env = {{"QUELP_SMPU", "off"}, {"QUELP_SB16", "off"}, {"QUELP_MPU", "bogus"},
             {"SMPU", "AC0"},       {"MPU", "AE2"},       {"BLASTER", "A20 I5 D1"}};
    devices_configure_from_environment(m.bus, fake_getenv);
    const MidiDeviceSetup& s = m.bus.midi_setup;
    EXPECT_FALSE(s.smpu.present);
    EXPECT_TRUE(s.mpu98.present);  // an unreadable value keeps the default
    EXPECT_FALSE(s.sb16.present);
    EXPECT_TRUE(s.serial.present);
    EXPECT_EQ(s.smpu.base, 0xC0D0);
    EXPECT_EQ(s.mpu98.base, 0xE2D0);
    EXPECT_EQ(s.sb16.base, 0x2020);

    g_env = {{"QUELP_SB16", "on"}, {"BLASTER", "I5 D1 H5"}};
    devices_configure_from_environment(m.bus, fake_getenv);
    EXPECT_TRUE(s.sb16.present);
    EXPECT_EQ(s.sb16.base, 0x2020);  // no 'A': the base stays
}

}  // namespace
