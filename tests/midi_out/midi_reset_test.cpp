// The module reset and sound-off sets as they reach the MIDI lines.
#include "midi_out/midi_reset.h"

#include <string>

#include "machine_access.h"
#include "midi_fixture.h"
#include "midi_out/midi_open.h"

namespace {

using MidiResetTest = MidiTest;

const Bytes kGmOn = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
const Bytes kMt32Reset = {0xF0, 0x41, 0x10, 0x16, 0x12, 0x7F, 0x00, 0x00, 0x00, 0x01, 0xF7};
const Bytes kGsReset = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};

Bytes sound_off_bytes() {
    Bytes out;
    for (uint8_t c = 0; c < 16; ++c) {
        for (uint8_t controller : {uint8_t{0x40}, uint8_t{0x42}, uint8_t{0x7B}, uint8_t{0x78}}) {
            out.insert(out.end(), {static_cast<uint8_t>(0xB0 | c), controller, 0x00});
        }
    }
    return out;
}

TEST(RolandChecksum, OfGsResetPayload) {
    const uint8_t payload[] = {0x40, 0x00, 0x7F, 0x00};
    EXPECT_EQ(roland_checksum(payload, 4), 0x41);
    const uint8_t wraps[] = {0x7F, 0x7F, 0x7F};
    EXPECT_EQ(roland_checksum(wraps, 3), 0x03);
    EXPECT_EQ(roland_checksum(nullptr, 0), 0x00);
}

TEST_F(MidiResetTest, ResetsGoToEachPortInUse) {
    struct Case { const char* name; void (*send)(); Bytes bytes; };
    const Case cases[] = {
        {"gm", send_gm_on, kGmOn},
        {"mt32", send_mt32_reset, kMt32Reset},
        {"gs", send_gs_reset, kGsReset},
    };
    for (bool dual : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (dual ? " two ports" : " one port"));
            fresh_start();
            open_mpu98_and_sb16(dual);
            c.send();
            EXPECT_EQ(bytes_on(MIDI_LINE_MPU98), c.bytes);
            EXPECT_EQ(bytes_on(MIDI_LINE_SB16), dual ? c.bytes : Bytes{});
            if (dual) {
                // Port A's whole message goes out before port B's first byte.
                EXPECT_EQ(tap[c.bytes.size() - 1].line, MIDI_LINE_MPU98);
                EXPECT_EQ(tap[c.bytes.size()].line, MIDI_LINE_SB16);
            }
        }
    }
}

TEST_F(MidiResetTest, SoundOffPerPortAndClearsRunningStatus) {
    open_mpu98_and_sb16(true);
    playback.last_status = 0x93;
    midi_sound_off();
    EXPECT_EQ(bytes_on(MIDI_LINE_MPU98), sound_off_bytes());
    EXPECT_EQ(bytes_on(MIDI_LINE_SB16), sound_off_bytes());
    EXPECT_EQ(bytes_on(MIDI_LINE_MPU98).size(), 192u);
    EXPECT_EQ(playback.last_status, 0);
}

TEST_F(MidiResetTest, SmpuPortBSoundOffWords) {
    choose(IF_SMPU_A, IF_SMPU_B);
    ASSERT_EQ(midi_open_interfaces(), 0);
    clear_records();
    midi_sound_off();
    ASSERT_EQ(words.size(), 2u * 16 * 4 * 2);
    const Words port_b_channel_0(words.begin() + 128, words.begin() + 136);
    EXPECT_EQ(port_b_channel_0,
              (Words{0xB010, 0x4000, 0xB010, 0x4200, 0xB010, 0x7B00, 0xB010, 0x7800}));
    EXPECT_EQ(bytes_on(MIDI_LINE_SMPU_A), sound_off_bytes());
    EXPECT_EQ(bytes_on(MIDI_LINE_SMPU_B), sound_off_bytes());
}

TEST_F(MidiResetTest, ThirtyTwoChannelSoundOffSelectsEachPort) {
    fit_nothing();
    set_serial_cs_active(m, true);
    choose(IF_RS232C_32CH_A, IF_RS232C_32CH_B);
    ASSERT_EQ(midi_open_interfaces(), 0);
    f5_port = IF_RS232C_32CH_A;  // port A already selected: no prefix for it
    midi_sound_off();
    Bytes want = sound_off_bytes();
    want.insert(want.end(), {0xF5, 0x02});
    Bytes b = sound_off_bytes();
    want.insert(want.end(), b.begin(), b.end());
    EXPECT_EQ(bytes_on(MIDI_LINE_SERIAL), want);

    clear_records();
    send_gm_on();  // port B was last: port A needs its prefix again
    want = {0xF5, 0x01};
    want.insert(want.end(), kGmOn.begin(), kGmOn.end());
    want.insert(want.end(), {0xF5, 0x02});
    want.insert(want.end(), kGmOn.begin(), kGmOn.end());
    EXPECT_EQ(bytes_on(MIDI_LINE_SERIAL), want);
}

}  // namespace
