// The Recomposer event set on the sim machine: Roland template, user and
// track exclusives with their checksums, bank and program, channel
// messages, channel and tempo changes, and the commands that do nothing.
#include "machine_access.h"
#include "rcp_engine_fixture.h"

namespace {

constexpr MidiLine MPU = MIDI_LINE_MPU98;

Bytes definition(Bytes b) {
    b.resize(24, 0);
    return b;
}

void set_definition(int d, const Bytes& b) {
    Bytes def = definition(b);
    std::copy(def.begin(), def.end(), rcp_header.user_exclusive[d].bytes);
}

TEST_F(RcpEngineTest, RolandParameterSendsTheTemplateWithItsChecksum) {
    open_interfaces({"-MPU"});
    play({{{rcp_event(0xDF, 0, 0x10, 0x16), rcp_event(0xDD, 0, 0x10, 0x00), rcp_event(0xDE, 1, 0x04, 0x64),
            rcp_event(0xDE, 1, 0x05, 0x00), rcp_end()}}});
    EXPECT_EQ(sent, (Sent{{1, MPU, {0xF0, 0x41, 0x10, 0x16, 0x12, 0x10, 0x00, 0x04, 0x64, 0x08, 0xF7}},
                             {2, MPU, {0xF0, 0x41, 0x10, 0x16, 0x12, 0x10, 0x00, 0x05, 0x00, 0x6B, 0xF7}}}));
}

TEST_F(RcpEngineTest, UserExclusivesFillInValuesChannelAndChecksums) {
    open_interfaces({"-MPU"});
    set_definition(0, {0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x00, 0x7F, 0x81, 0x84, 0xF7, 0x55});
    // The second block's sum goes on from the first checksum (0x70).
    set_definition(1, {0x83, 0x10, 0x84, 0x83, 0x01, 0x84, 0xF7});
    Bytes no_end(24, 0x01);
    no_end[0] = 0x82;
    set_definition(2, no_end);  // no F7: all 24 bytes
    set_definition(7, {0x80, 0x81, 0xF7});
    play({{{rcp_note(60, 0, 1, 100), rcp_event(0x90, 0, 0x33, 0x00), rcp_event(0x91, 0), rcp_event(0x92, 0),
            rcp_event(0x97, 0, 0x11, 0x22), rcp_note(61, 1, 1, 100), rcp_end()},
           3}});
    Bytes expect = {0x93, 60, 100, 0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7,
                    0xF0, 0x10, 0x70, 0x01, 0x0F, 0xF7, 0xF0, 0x03};
    expect.insert(expect.end(), 23, 0x01);
    // After an exclusive the next note-on carries its status again.
    expect.insert(expect.end(), {0xF7, 0xF0, 0x11, 0x22, 0xF7, 0x93, 61, 100});
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (TickBytes{1, MPU, expect}));
    EXPECT_EQ(sent[1], (TickBytes{2, MPU, {60, 0, 61, 0}}));
}

TEST_F(RcpEngineTest, TrackExclusiveTakesItsBytesFromTheFollowingF7Events) {
    open_interfaces({"-MPU"});
    play({{{rcp_event(0x98, 0, 0x11, 0x22), rcp_event(0xF7, 0, 0x41, 0x10), rcp_event(0xF7, 9, 0x83, 0x80),
            rcp_event(0xF7, 9, 0xF7, 0x55), rcp_event(0xF7, 9, 0x66, 0x77), rcp_note(60, 1, 1, 100),
            rcp_event(0x98, 0, 0x11, 0x22), rcp_event(0xF7, 0, 0x83, 0x81), rcp_event(0xF7, 0, 0x84, 0x12),
            rcp_event(0xE5, 1), rcp_event(0x98, 0, 0, 0), rcp_end()}}});
    // The continuation events take no time; the note after them plays in
    // the same tick. A track exclusive with no F7 events sends F0 F7.
    EXPECT_EQ(sent, (Sent{{1, MPU, {0xF0, 0x41, 0x10, 0x11, 0xF7, 0x90, 60, 100}},
                             {2, MPU, {60, 0, 0xF0, 0x22, 0x5E, 0x12, 0xF7}},
                             {3, MPU, {0xF0, 0xF7}}}));
}

TEST_F(RcpEngineTest, BankAndProgramFollowTheInterfaceAndTheBankSwitch) {
    const std::vector<RcpEvent> events = {rcp_note(60, 0, 1, 100), rcp_event(0xE2, 0, 5, 3),
                                          rcp_event(0xEB, 0, 0x00, 1), rcp_event(0xEB, 0, 0x20, 2),
                                          rcp_event(0xEB, 1, 0x07, 100), rcp_end()};
    struct Case {
        const char* name;
        std::vector<const char*> options;
        MidiLine line;
        Bytes bytes;
    };
    const Case cases[] = {
        {"MPU-PC98", {"-MPU"}, MPU,
         {0x90, 60, 100, 0xB0, 0x00, 0x03, 0x20, 0x00, 0xC0, 0x05, 0xB0, 0x00, 0x01, 0x20, 0x02, 0x07, 100, 0x90, 60, 0}},
        {"S-MPU", {"-SMPUA"}, MIDI_LINE_SMPU_A,
         {0x90, 60, 100, 0xB0, 0x00, 0x03, 0xB0, 0x20, 0x00, 0xC0, 0x05, 0xB0, 0x00, 0x01, 0xB0, 0x20, 0x02, 0xB0,
          0x07, 100, 0x90, 60, 0}},
        {"-B", {"-MPU", "-B"}, MPU, {0x90, 60, 100, 0xC0, 0x05, 0xB0, 0x07, 100, 0x90, 60, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings_reset();
        midi_out_reset();
        fit_card(m, MidiCard::Smpu, true);
        for (const char* o : c.options) {
            ASSERT_EQ(parse_option(o), 0);
            if (std::string(o) == "-MPU") fit_card(m, MidiCard::Smpu, false);
        }
        ASSERT_EQ(midi_open_interfaces(), 0);
        sent.clear();
        play({{events}});
        EXPECT_EQ(line_bytes(c.line), c.bytes);
    }
}

TEST_F(RcpEngineTest, ChannelMessagesUseTheTrackChannelAndRunningStatus) {
    open_interfaces({"-MPU"});
    rcp_header.play_bias = 5;  // the key of a polyphonic after-touch is not transposed
    play({{{rcp_event(0xEA, 0, 0x11, 0x99), rcp_event(0xEB, 0, 0x07, 100), rcp_event(0xEB, 0, 0x0A, 0x40),
            rcp_event(0xEC, 0, 0x05, 0x99), rcp_event(0xED, 0, 60, 0x40), rcp_event(0xEE, 0, 0x00, 0x40), rcp_end()},
           2}});
    EXPECT_EQ(line_bytes(MPU), (Bytes{0xD2, 0x11, 0xB2, 0x07, 100, 0x0A, 0x40, 0xC2, 0x05, 0xA2, 60, 0x40, 0xE2,
                                      0x00, 0x40}));
}

TEST_F(RcpEngineTest, ChannelChangeMovesTheTrackToPortBOnlyWithTwoPorts) {
    const std::vector<RcpEvent> events = {rcp_note(60, 1, 2, 100), rcp_event(0xE6, 0, 17), rcp_note(61, 2, 1, 100),
                                          rcp_event(0xE6, 0, 0), rcp_note(62, 1, 1, 100), rcp_end()};
    {
        SCOPED_TRACE("two ports");
        open_interfaces({"-SMPUA", "-SMPUB"});
        play({{events}});
        constexpr MidiLine A = MIDI_LINE_SMPU_A, B = MIDI_LINE_SMPU_B;
        // The note started on port A ends there.
        EXPECT_EQ(sent, (Sent{{1, A, {0x90, 60, 100}},
                                 {2, B, {0x90, 61, 100}},
                                 {3, A, {0x90, 60, 0}},
                                 {3, B, {0x90, 61, 0}},
                                 {4, B, {0x9F, 62, 100}},
                                 {5, B, {0x9F, 62, 0}}}));
    }
    {
        SCOPED_TRACE("one port");
        settings_reset();
        midi_out_reset();
        open_interfaces({"-MPU"});
        play({{events}});
        EXPECT_EQ(line_bytes(MPU), (Bytes{0x90, 60, 100, 61, 100, 60, 0, 61, 0, 0x9F, 62, 100, 62, 0}));
    }
}

TEST_F(RcpEngineTest, TempoEventsScaleTheTickRateAndTheShownTempo) {
    open_interfaces({"-MPU"});
    struct Case {
        uint8_t ratio, shown;
        int period_ratio_x2;  // tick period against the base period, times 2
    };
    const Case cases[] = {{128, 240, 1}, {32, 60, 4}, {0, 120, 2}, {255, 222, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.ratio));
        start({{{rcp_event(0xE5, 2), rcp_event(0xE7, 4, c.ratio), rcp_end()}}});
        run_to_tick(5);
        EXPECT_EQ(playback.current_tempo.load(), c.shown);  // (120 x ratio / 64) mod 256
        MachineTime base = tick_times[2] - tick_times[1];
        MachineTime after = tick_times[4] - tick_times[3];
        if (c.period_ratio_x2 != 0) {
            EXPECT_EQ(after * 2, base * static_cast<MachineTime>(c.period_ratio_x2));
        }
        finish();
    }
}

TEST_F(RcpEngineTest, KeyScanWaitsAndUnknownCommandsTakeNoTime) {
    open_interfaces({"-MPU"});
    play({{{rcp_event(0x80, 50), rcp_event(0xE0, 50), rcp_event(0xFA, 50), rcp_event(0xF7, 50),
            rcp_note(60, 0, 1, 100), rcp_event(0xE5, 10, 0x90, 0x90), rcp_note(61, 1, 1, 100), rcp_end()}}});
    EXPECT_EQ(sent, (Sent{{1, MPU, {0x90, 60, 100}}, {2, MPU, {60, 0}}, {11, MPU, {61, 100}}, {12, MPU, {61, 0}}}));
}

}  // namespace
