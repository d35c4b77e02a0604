// smf_tick on the sim machine: what each kind of event puts on the MIDI
// lines and in which tick, the values shown, port prefixes, bank-select
// suppression, empty and malformed tracks, and the restart while a child
// process runs.
#include "machine_access.h"
#include "smf_engine_fixture.h"

namespace {

constexpr MidiLine MPU = MIDI_LINE_MPU98;

TEST_F(SmfEngineTest, DeltasPlaceEventsInTicksAndRunningStatusIsKept) {
    open_interfaces({"-MPU"});
    // Note-on at 0, note-off in running status at 0, note-off at 5.
    play({track_bytes({delta(0), note_on(0, 0x3C, 0x64), delta(0), running({0x3C, 0x00}), delta(5),
                       note_off(0, 0x3E, 0x40), delta(0), end_of_track()})});
    EXPECT_EQ(sent, (Sent{{1, MPU, {0x90, 0x3C, 0x64, 0x3C, 0x00}},
                                            {6, MPU, {0x80, 0x3E, 0x40}}}));
    EXPECT_EQ(smf_cursor[0].channel.load(), 0);
}

TEST_F(SmfEngineTest, SmpuWordsCarryTheStatusOfEveryMessage) {
    open_interfaces({"-SMPUA"});
    play({track_bytes({delta(0), note_on(0, 0x3C, 0x64), delta(0), running({0x3C, 0x00}), delta(0),
                       end_of_track()})});
    EXPECT_EQ(sent, (Sent{{1, MIDI_LINE_SMPU_A, {0x90, 0x3C, 0x64, 0x90, 0x3C, 0x00}}}));
}

TEST_F(SmfEngineTest, TwoTracksOnOneChannelShareTheOutputRunningStatus) {
    open_interfaces({"-MPU"});
    play({track_bytes({delta(0), note_on(2, 60, 100), delta(1), note_on(2, 62, 100), delta(0), end_of_track()}),
          track_bytes({delta(0), note_on(2, 64, 100), delta(1), note_on(2, 65, 100), delta(0), end_of_track()})});
    EXPECT_EQ(sent, (Sent{{1, MPU, {0x92, 60, 100, 64, 100}}, {2, MPU, {62, 100, 65, 100}}}));
}

TEST_F(SmfEngineTest, ExclusivesGoOutWholeAndCancelRunningStatus) {
    open_interfaces({"-MPU"});
    play({track_bytes({delta(0), note_on(0, 60, 100), delta(0), sysex({0x41, 0x10, 0x42, 0x12, 0xF7}),
                       delta(0), note_on(0, 61, 100), delta(1), raw({0xF7, 0x02, 0xF8, 0xFA}), delta(0),
                       raw({0xF0, 0x00}), delta(0), end_of_track()})});
    EXPECT_EQ(sent, (Sent{
                        {1, MPU, {0x90, 60, 100, 0xF0, 0x41, 0x10, 0x42, 0x12, 0xF7, 0x90, 61, 100}},
                        {2, MPU, {0xF8, 0xFA, 0xF0}}}));
}

TEST_F(SmfEngineTest, PortPrefixMovesATrackOnlyWhenTwoPortsAreInUse) {
    const Bytes track = track_bytes({delta(0), note_on(0, 60, 100), delta(0), meta(0x21, {0x01}), delta(1),
                                     note_on(0, 61, 100), delta(0), meta(0x21, {0x00}), delta(1),
                                     note_on(0, 62, 100), delta(0), end_of_track()});
    {
        SCOPED_TRACE("two ports");
        open_interfaces({"-SMPUA", "-SMPUB"});
        play({track});
        EXPECT_EQ(sent, (Sent{{1, MIDI_LINE_SMPU_A, {0x90, 60, 100}},
                                                {2, MIDI_LINE_SMPU_B, {0x90, 61, 100}},
                                                {3, MIDI_LINE_SMPU_A, {0x90, 62, 100}}}));
    }
    {
        SCOPED_TRACE("one port");
        settings_reset();
        midi_out_reset();
        open_interfaces({"-MPU"});
        play({track});
        EXPECT_EQ(sent, (Sent{{1, MPU, {0x90, 60, 100}}, {2, MPU, {61, 100}}, {3, MPU, {62, 100}}}));
    }
}

TEST_F(SmfEngineTest, MetaEventsSetTheShownValuesAndSendNothing) {
    struct Case {
        const char* name;
        Bytes event;
        uint8_t tempo_bpm, numerator, denominator;
        int8_t key_sf;
        uint8_t key_mi;
    };
    const Case cases[] = {
        {"tempo 500,000", {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, 120, 4, 4, 0, 0},
        {"tempo 1,000,000", {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}, 60, 4, 4, 0, 0},
        {"tempo 999: too fast to show", {0xFF, 0x51, 0x03, 0x00, 0x03, 0xE7}, 255, 4, 4, 0, 0},
        {"tempo 200,000: 300 bpm", {0xFF, 0x51, 0x03, 0x03, 0x0D, 0x40}, 255, 4, 4, 0, 0},
        {"6/8", {0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08}, 120, 6, 8, 0, 0},
        {"three flats minor", {0xFF, 0x59, 0x02, 0xFD, 0x01}, 120, 4, 4, -3, 1},
        {"other meta skipped whole", {0xFF, 0x7F, 0x03, 0x51, 0x58, 0x59}, 120, 4, 4, 0, 0},
    };
    open_interfaces({"-MPU"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        smf_info.tempo_bpm = 120;
        smf_info.beat_numerator = 4;
        smf_info.beat_denominator = 4;
        smf_info.key_sf = 0;
        smf_info.key_mi = 0;
        Bytes t = track_bytes({delta(0)});
        t.insert(t.end(), c.event.begin(), c.event.end());
        Bytes tail = track_bytes({delta(0), note_on(0, 60, 1), delta(0), end_of_track()});
        t.insert(t.end(), tail.begin(), tail.end());
        sent.clear();
        play({t});
        EXPECT_EQ(smf_info.tempo_bpm.load(), c.tempo_bpm);
        EXPECT_EQ(smf_info.beat_numerator.load(), c.numerator);
        EXPECT_EQ(smf_info.beat_denominator.load(), c.denominator);
        EXPECT_EQ(smf_info.key_sf.load(), c.key_sf);
        EXPECT_EQ(smf_info.key_mi.load(), c.key_mi);
        // The event after the meta event is read in step with it.
        EXPECT_EQ(sent, (Sent{{1, MPU, {0x90, 60, 1}}}));
    }
}

TEST_F(SmfEngineTest, TempoEventReprogramsTheTimer) {
    open_interfaces({"-MPU"});
    play({track_bytes({delta(0), tempo(1'000'000), delta(0), end_of_track()})});
    EXPECT_EQ(timer_reload(m), 25'596);  // division 96 at 2.4576 MHz
}

TEST_F(SmfEngineTest, SuppressedBankSelectsKeepTheirRunningStatus) {
    open_interfaces({"-MPU", "-B"});
    play({track_bytes({delta(0), note_on(1, 60, 100), delta(0), control(0, 0x00, 0x05), delta(0),
                       running({0x20, 0x01}), delta(0), running({0x07, 0x64}), delta(0), program(1, 3),
                       delta(0), control(0, 0x20, 0x02), delta(0), end_of_track()})});
    EXPECT_EQ(sent, (Sent{{1, MPU, {0x91, 60, 100, 0xB0, 0x07, 0x64, 0xC1, 0x03}}}));
    // A dropped bank select leaves the channel shown as it was.
    EXPECT_EQ(smf_cursor[0].channel.load(), 1);
}

TEST_F(SmfEngineTest, BankSelectsGoOutWithoutTheOption) {
    open_interfaces({"-MPU"});
    play({track_bytes({delta(0), control(0, 0x00, 0x05), delta(0), running({0x20, 0x01}), delta(0),
                       end_of_track()})});
    EXPECT_EQ(sent, (Sent{{1, MPU, {0xB0, 0x00, 0x05, 0x20, 0x01}}}));
}

TEST_F(SmfEngineTest, EmptyTrackCountsAsFinishedFromTheStart) {
    open_interfaces({"-MPU"});
    play({track_bytes({delta(0), end_of_track()}), Bytes{},
          track_bytes({delta(3), note_on(0, 60, 100), delta(0), end_of_track()})});
    EXPECT_EQ(start_finished, 1);
    EXPECT_EQ(playback.finished_tracks.load(), 3);
    EXPECT_EQ(sent, (Sent{{4, MPU, {0x90, 60, 100}}}));
    EXPECT_EQ(ticks, 4);
}

TEST_F(SmfEngineTest, SongWithNoTrackIsOverAtOnce) {
    open_interfaces({"-MPU"});
    play({});
    EXPECT_EQ(ticks, 0);
}

TEST_F(SmfEngineTest, TrackEndsWhereItsDataEnds) {
    struct Case { const char* name; Bytes track; std::vector<TickBytes> want; };
    const std::vector<Case> cases = {
        {"no end-of-track", track_bytes({delta(0), note_on(0, 60, 100), delta(2), note_off(0, 60)}),
         {{1, MPU, {0x90, 60, 100}}, {3, MPU, {0x80, 60, 0}}}},
        {"delta cut short", Bytes{0x00, 0x90, 60, 100, 0x81}, {{1, MPU, {0x90, 60, 100}}}},
        {"message cut short", Bytes{0x00, 0x90, 60}, {}},
        {"exclusive longer than the track", Bytes{0x00, 0xF0, 0x05, 0x41, 0x10, 0xF7}, {}},
        {"meta longer than the track", Bytes{0x00, 0xFF, 0x01, 0x7F, 'a'}, {}},
        {"tempo cut short", Bytes{0x00, 0xFF, 0x51, 0x03, 0x07}, {}},
        {"first delta cut short", Bytes{0x80}, {}},
        {"data byte before any status", Bytes{0x00, 0x3C, 0x64, 0x00, 0x91, 61, 100}, {{1, MPU, {0x91, 61, 100}}}},
    };
    open_interfaces({"-MPU"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        play({c.track}, 100);
        EXPECT_EQ(playback.finished_tracks.load(), 1);
        EXPECT_EQ(sent, c.want);
    }
}

TEST_F(SmfEngineTest, RestartWhileAChildRunsCutsTheTickShort) {
    open_interfaces({"-MPU"});
    playback.child_running = 1;
    // Track 1 ends in tick 1, track 0 in tick 4: the song starts over there,
    // and track 1 is not advanced in tick 4, so its first note waits for tick 5.
    play({track_bytes({delta(0), note_on(0, 60, 100), delta(3), end_of_track()}),
          track_bytes({delta(0), note_on(1, 61, 100), delta(0), end_of_track()})},
         7);
    EXPECT_EQ(sent, (Sent{{1, MPU, {0x90, 60, 100, 0x91, 61, 100}},
                                            {5, MPU, {0x90, 60, 100, 0x91, 61, 100}}}));
    EXPECT_EQ(playback.finished_tracks.load(), 1);  // track 1 has ended again in tick 5
}

TEST_F(SmfEngineTest, RestartGoesBackToTheStartTempoAndKeepsTheShownValues) {
    open_interfaces({"-MPU"});
    playback.child_running = 1;
    // Tempo 60 in tick 1, the end in tick 3: the restart there programs
    // 120 per quarter again, while the screen keeps showing 60 until the
    // song's own tempo event comes round again.
    play({track_bytes({delta(0), tempo(1'000'000), delta(2), end_of_track()})}, 3);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(timer_reload(m), 12'798);  // division 96 at 120 per quarter
    EXPECT_EQ(smf_info.tempo_bpm.load(), 60);
    EXPECT_EQ(playback.finished_tracks.load(), 0);
    EXPECT_EQ(smf_cursor[0].done, 0);
}

}  // namespace

namespace {

// Every byte takes the MPU-PC98 3 ms, longer than a tick's share: each drain
// outlasts the tick period, later ticks nest over it and leave their bytes
// to it, and no drain ever runs inside another.
TEST_F(SmfEngineTest, TicksNestOverASlowDrainWithoutASecondDrain) {
    card_setup(m, MidiCard::Mpu98).busy_per_byte = 3 * TIME_UNITS_PER_MS;
    open_interfaces({"-MPU"});
    std::vector<SmfItem> items;
    Bytes want;
    for (uint8_t k = 0; k < 10; ++k) {
        Bytes t = track_bytes({delta(1), note_on(0, static_cast<uint8_t>(60 + k), 100)});
        items.push_back(raw(t));
        if (k == 0) want.push_back(0x90);
        want.insert(want.end(), {static_cast<uint8_t>(60 + k), 100});
    }
    Bytes track = track_bytes(items);
    Bytes tail = track_bytes({delta(40), end_of_track()});
    track.insert(track.end(), tail.begin(), tail.end());
    play({track});
    Bytes got;
    for (const TickBytes& t : sent) got.insert(got.end(), t.bytes.begin(), t.bytes.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(m.max_nesting, 2);
    EXPECT_EQ(playback.drain_busy.load(), 0);
}

}  // namespace
