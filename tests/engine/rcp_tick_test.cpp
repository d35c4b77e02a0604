// rcp_tick on the sim machine: when notes start and end, running status,
// the note slots, start delays, transposition, muted and empty tracks,
// tracks without an end, and the restart while a child process runs.
#include "pc98/dos/dos_fs.h"
#include "rcp_engine_fixture.h"
#include "temp_folder.h"

namespace {

constexpr MidiLine MPU = MIDI_LINE_MPU98;

// Note-ons at tick 1 and 3, gates running out at ticks 2 and 6.
const std::vector<RcpEvent> kGateTrack = {rcp_note(60, 2, 1, 100), rcp_note(62, 0, 3, 90), rcp_note(64, 4, 3, 80),
                                          rcp_end()};

TEST_F(RcpEngineTest, GatesEndNotesAndRunningStatusIsKept) {
    open_interfaces({"-MPU"});
    play({{kGateTrack}});
    EXPECT_EQ(sent, (Sent{{1, MPU, {0x90, 60, 100}},
                             {2, MPU, {60, 0}},
                             {3, MPU, {62, 90, 64, 80}},
                             {6, MPU, {62, 0, 64, 0}}}));
    EXPECT_EQ(ticks, 7);  // the end-of-track event after the 4-tick step
}

TEST_F(RcpEngineTest, SmpuMessagesAllCarryTheirStatus) {
    open_interfaces({"-SMPUA"});
    play({{kGateTrack}});
    constexpr MidiLine A = MIDI_LINE_SMPU_A;
    EXPECT_EQ(sent, (Sent{{1, A, {0x90, 60, 100}},
                             {2, A, {0x90, 60, 0}},
                             {3, A, {0x90, 62, 90, 0x90, 64, 80}},
                             {6, A, {0x90, 62, 0, 0x90, 64, 0}}}));
}

// Running status and a sounding note belong to one interface: the same
// status on the other port is sent again, and the same key there is a
// note of its own.
TEST_F(RcpEngineTest, RunningStatusAndNoteSlotsAreKeptPerInterface) {
    open_interfaces({"-MPU", "-RS"});
    ASSERT_EQ(settings.dual_port, 2);
    play({{{rcp_note(60, 10, 1, 100), rcp_end()}, 0x00}, {{rcp_note(60, 10, 1, 90), rcp_end()}, 0x10}});
    EXPECT_EQ(line_bytes(MPU), (Bytes{0x90, 60, 100, 0x90, 60, 0}));
    EXPECT_EQ(line_bytes(MIDI_LINE_SERIAL), (Bytes{0x90, 60, 90, 0x90, 60, 0}));
}

TEST_F(RcpEngineTest, GateOrVelocityZeroPlaysNothing) {
    open_interfaces({"-MPU"});
    play({{{rcp_note(60, 1, 0, 100), rcp_note(61, 1, 5, 0), rcp_end()}}});
    EXPECT_TRUE(sent.empty());
    for (const NoteSlot& s : note_slots) EXPECT_EQ(s.gate, 0);
}

TEST_F(RcpEngineTest, SameKeyOnOneTrackMovesTheNoteOffOnly) {
    open_interfaces({"-MPU"});
    play({{{rcp_note(60, 2, 4, 100), rcp_note(60, 10, 3, 90), rcp_end()}}});
    EXPECT_EQ(sent, (Sent{{1, MPU, {0x90, 60, 100}}, {6, MPU, {60, 0}}}));
}

TEST_F(RcpEngineTest, SameKeyFromAnotherTrackEndsTheFirstNote) {
    open_interfaces({"-MPU"});
    play({{{rcp_note(60, 10, 8, 100), rcp_end()}, 0}, {{rcp_note(60, 10, 3, 90), rcp_end()}, 0}});
    EXPECT_EQ(sent, (Sent{{1, MPU, {0x90, 60, 100, 60, 0, 60, 90}}, {4, MPU, {60, 0}}}));
}

TEST_F(RcpEngineTest, ASixtyFifthSoundingNoteIsDropped) {
    open_interfaces({"-MPU"});
    std::vector<RcpEvent> events;
    for (uint8_t k = 0; k < 65; ++k) events.push_back(rcp_note(k, 0, 10, 100));
    events.push_back(rcp_event(0xE5, 20));
    events.push_back(rcp_end());
    play({{events}});
    EXPECT_EQ(note_ons(MPU), 64);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].tick, 11);
    EXPECT_EQ(sent[1].bytes.size(), 128u);  // 64 note-offs, the 65th key never sounded
    EXPECT_EQ(std::count(sent[0].bytes.begin(), sent[0].bytes.end(), 64), 0);
}

TEST_F(RcpEngineTest, StepShiftsDelayTracksAgainstTheEarliest) {
    struct Case {
        uint8_t st0, st1;
        int first_tick0, first_tick1;
    };
    const Case cases[] = {{0xFE, 3, 1, 6}, {127, 0x80, 256, 1}, {4, 2, 5, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.st0) << " " << int(c.st1));
        settings_reset();
        midi_out_reset();
        open_interfaces({"-MPU"});
        RcpTestTrack t0{{rcp_note(60, 1, 1, 100), rcp_end()}};
        RcpTestTrack t1{{rcp_note(60, 1, 1, 100), rcp_end()}};
        t0.step_shift = c.st0;
        t1.step_shift = c.st1;
        play({t0, t1});
        auto first = [&](uint8_t status) {
            for (const TickBytes& s : sent)
                if (s.bytes[0] == status) return s.tick;
            return -1;
        };
        EXPECT_EQ(first(0x90), c.first_tick0);
        EXPECT_EQ(first(0x91), c.first_tick1);
    }
}

TEST_F(RcpEngineTest, MutedAndEmptyTracksHaveEndedBeforeTheFirstTick) {
    open_interfaces({"-MPU"});
    RcpTestTrack muted{{rcp_note(60, 1, 1, 100), rcp_end()}};
    muted.mode = 1;
    start({muted});  // tracks 1-17 have no events at all (length 44)
    EXPECT_EQ(start_finished, 18);
    run_to_tick(3);
    finish();
    EXPECT_TRUE(sent.empty());
}

TEST_F(RcpEngineTest, TranspositionAddsPlayBiasAndKeyShiftUnlessBit7IsSet) {
    struct Case {
        int8_t bias;
        uint8_t shift, key, sent_key;
    };
    const Case cases[] = {{5, 0x7E, 60, 63}, {5, 0, 126, 3}, {5, 0x85, 60, 60}, {-3, 0, 1, 126}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.bias) << " " << int(c.shift) << " " << int(c.key));
        settings_reset();
        midi_out_reset();
        open_interfaces({"-MPU"});
        rcp_header.play_bias = c.bias;
        RcpTestTrack t{{rcp_note(c.key, 1, 1, 100), rcp_end()}};
        t.key_shift = c.shift;
        play({t});
        EXPECT_EQ(line_bytes(MPU), (Bytes{0x90, c.sent_key, 100, c.sent_key, 0}));
    }
}

TEST_F(RcpEngineTest, ASongFromTheReaderPlaysWithItsEmptyTrackEnded) {
    TempFolder temp;
    ASSERT_FALSE(temp.path.empty());
    dosfs_map_drive(*m.dos, 0, temp.path);
    RcpTrackDef lead;
    lead.channel = 0x02;
    lead.events = {rcp_note(60, 2, 1, 100), rcp_end()};
    RcpTrackDef empty;  // length 44: no events, no buffer
    empty.channel = 0x03;
    ASSERT_TRUE(write_host_file(temp.path + "/SONG.RCP", RcpBuilder().tempo(100).track(lead).track(empty).bytes()));
    ASSERT_EQ(load_rcp_song("A:\\SONG.RCP"), SONG_OK);
    ASSERT_EQ(rcp_header.tracks[1].events, nullptr);
    open_interfaces({"-MPU"});
    start_loaded();
    EXPECT_EQ(start_finished, 1);
    EXPECT_EQ(playback.current_tempo.load(), 100);
    finish();
    EXPECT_EQ(sent, (Sent{{1, MPU, {0x92, 60, 100}}, {2, MPU, {60, 0}}}));
    EXPECT_EQ(ticks, 3);
    release_song();
}

TEST_F(RcpEngineTest, ATrackEndsWhereItsEventsRunOut) {
    open_interfaces({"-MPU"});
    play({{{rcp_note(60, 1, 1, 100)}}, {{rcp_note(61, 3, 1, 100)}}});
    EXPECT_EQ(playback.finished_tracks.load(), 18);
    EXPECT_EQ(ticks, 4);
    EXPECT_EQ(note_ons(MPU), 2);
}

TEST_F(RcpEngineTest, ATrackWhoseChannelIsOffSendsNothingButKeepsItsTime) {
    open_interfaces({"-MPU"});
    rcp_header.user_exclusive[0].bytes[0] = 0xF7;
    RcpTestTrack off{{rcp_note(60, 0, 1, 100), rcp_event(0xEB, 0, 7, 100), rcp_event(0x90, 0), rcp_event(0xDE, 0, 1, 2),
                      rcp_event(0xE2, 0, 1, 0), rcp_event(0xE5, 5), rcp_end()},
                     0xFF};
    play({off, {{rcp_note(61, 8, 1, 100), rcp_end()}}});
    EXPECT_EQ(sent, (Sent{{1, MPU, {0x91, 61, 100}}, {2, MPU, {61, 0}}}));
    EXPECT_EQ(rcp_track_state[0].event_index, 7);
}

TEST_F(RcpEngineTest, ALoopThatTakesNoTimeEndsItsTrack) {
    open_interfaces({"-MPU"});
    // Ten nested loops of 256 passes around nothing: far more reads than
    // one tick can hold.
    std::vector<RcpEvent> events(10, rcp_loop_start_event());
    for (int i = 0; i < 10; ++i) events.push_back(rcp_loop_end_event(0));
    events.push_back(rcp_note(62, 1, 1, 100));
    play({{events}, {{rcp_note(61, 2, 1, 100), rcp_end()}}});
    EXPECT_EQ(sent, (Sent{{1, MPU, {0x91, 61, 100}}, {2, MPU, {61, 0}}}));
    EXPECT_EQ(playback.finished_tracks.load(), 18);
}

TEST_F(RcpEngineTest, ARestartEndsTheNotesStillSounding) {
    open_interfaces({"-MPU"});
    playback.child_running = 1;
    start({{{rcp_note(60, 2, 50, 100), rcp_end()}}, {{rcp_note(64, 1, 1, 100), rcp_end()}}});
    run_to_tick(4);
    playback.child_running = 0;
    finish();
    EXPECT_EQ(sent, (Sent{{1, MPU, {0x90, 60, 100, 0x91, 64, 100}},
                             {2, MPU, {64, 0}},
                             {3, MPU, {0x90, 60, 0}},  // the restart
                             {4, MPU, {0x90, 60, 100, 0x91, 64, 100}},
                             {5, MPU, {64, 0}}}));
}

TEST_F(RcpEngineTest, WhileAChildRunsTheSongStartsOverAtTheBaseTempo) {
    open_interfaces({"-MPU"});
    playback.child_running = 1;
    start({{{rcp_note(60, 2, 1, 100), rcp_event(0xE7, 0, 128), rcp_end()}}});
    run_to_tick(3);  // the tempo event and the end, then the restart
    EXPECT_EQ(playback.current_tempo.load(), 120);
    EXPECT_EQ(playback.finished_tracks.load(), 17);
    run_to_tick(5);
    playback.child_running = 0;
    finish();
    // The tempo event's 200 % did not outlive the restart.
    EXPECT_EQ(tick_times[4] - tick_times[3], tick_times[1] - tick_times[0]);
    // The restart sends nothing itself; the first note-on has its status again.
    EXPECT_EQ(sent, (Sent{{1, MPU, {0x90, 60, 100}},
                             {2, MPU, {60, 0}},
                             {4, MPU, {0x90, 60, 100}},
                             {5, MPU, {60, 0}}}));
}

}  // namespace
