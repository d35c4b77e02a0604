// The host's level keys on a MIDI port: each press sends the universal
// master volume (F0 7F 7F 04 01 lsb msb F7) straight to the port's sink,
// 1 dB a press under full, never above full; keys go to the PC-98 only
// while no song plays.
#include <gtest/gtest.h>

#include "host/host_controls.h"
#include "host/host_machine.h"
#include "sinks/sink_capture.h"
#include "sinks/sinks.h"

namespace {

void a_song_handler() {}

TEST(HostControls, LevelKeysSendTheMasterVolumeToAPort) {
    HostMachine m;
    CaptureSink port;
    SinkRouter& r = sinks_router();
    r.lines[MIDI_LINE_SMPU_A] = &port;
    r.destination[MIDI_LINE_SMPU_A] = "alsa:MODULE";
    // No song plays: '-' is the PC-98's key.
    EXPECT_EQ(host_controls_key(m, 0x0B2D), 0x0B2Du);
    m.vectors[VECTOR_TIMER] = a_song_handler;
    EXPECT_EQ(host_controls_key(m, 0x0B2D), 0u);  // taken: 1 dB down
    EXPECT_EQ(host_controls_key(m, 0x0B2D), 0u);
    host_controls_act(m);
    for (int i = 0; i < 3; ++i) host_controls_key(m, 0x262B);  // 3 up: back at full, no further
    host_controls_act(m);
    r.lines[MIDI_LINE_SMPU_A] = nullptr;
    r.destination[MIDI_LINE_SMPU_A].clear();
    ASSERT_EQ(port.messages.size(), 2u);
    // -2 dB: 16383 * 10^(-2/20) = 13013 = 0x65 << 7 | 0x55.
    EXPECT_EQ(port.messages[0].bytes, (std::vector<uint8_t>{0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x55, 0x65, 0xF7}));
    EXPECT_EQ(port.messages[1].bytes, (std::vector<uint8_t>{0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x7F, 0x7F, 0xF7}));
    EXPECT_EQ(port.messages[0].kind, MIDI_MSG_SYSEX);
}

}  // namespace
