// Loops and same-measure references on the sim machine: how often and in
// which order the events play, the depths they leave behind, and the
// references and loops that would never end or point outside the track.
#include "rcp_engine_fixture.h"

namespace {

RcpEvent note(uint8_t key) { return rcp_note(key, 1, 1, 100); }

// Keys of the note-ons on the MPU-PC98 line, in order (notes only).
std::vector<int> note_on_keys(const Bytes& b) {
    std::vector<int> keys;
    for (size_t i = 0; i + 1 < b.size();) {
        if (b[i] & 0x80) {
            ++i;
            continue;
        }
        if (b[i + 1] != 0) keys.push_back(b[i]);
        i += 2;
    }
    return keys;
}

class RcpLoopTest : public RcpEngineTest {
protected:
    void SetUp() override {
        RcpEngineTest::SetUp();
        open_interfaces({"-MPU"});
    }
    std::vector<int> keys() const { return note_on_keys(line_bytes(MIDI_LINE_MPU98)); }
    const RcpTrackState& state() const { return rcp_track_state[0]; }
};

TEST_F(RcpLoopTest, ALoopPlaysItsBodyCountTimes) {
    struct Case {
        uint8_t count;
        int plays;
    };
    for (const Case& c : {Case{2, 2}, Case{1, 1}, Case{0, 256}}) {
        SCOPED_TRACE(int(c.count));
        sent.clear();
        play({{{rcp_loop_start_event(), note(60), rcp_loop_end_event(c.count), note(62), rcp_end()}}});
        std::vector<int> expect(static_cast<size_t>(c.plays), 60);
        expect.push_back(62);
        EXPECT_EQ(keys(), expect);
        EXPECT_EQ(state().loop_depth, 0);
    }
}

TEST_F(RcpLoopTest, NestedLoopCountsMultiply) {
    play({{{rcp_loop_start_event(), rcp_loop_start_event(), rcp_loop_start_event(), note(60),
            rcp_loop_end_event(2), rcp_loop_end_event(3), rcp_loop_end_event(2), rcp_end()}}});
    EXPECT_EQ(keys(), std::vector<int>(12, 60));
}

TEST_F(RcpLoopTest, AReferencedMeasurePlaysThenReadingGoesOnAfterTheReference) {
    play({{{note(60), note(62), rcp_measure_end_event(), rcp_same(0), note(64), rcp_end()}}});
    EXPECT_EQ(keys(), (std::vector<int>{60, 62, 60, 62, 64}));
    EXPECT_EQ(state().same_depth, 0);
}

TEST_F(RcpLoopTest, AChainOfReferencesIsFollowedAndCountsOnce) {
    // 0 names 3, which names 4; the events from 3 on are reached only
    // through the reference.
    start({{{rcp_same(3, 0x03), note(64), rcp_end(), rcp_same(4), note(60), rcp_measure_end_event()}}});
    run_to_tick(1);
    EXPECT_EQ(state().same_depth, 1);
    finish();
    EXPECT_EQ(keys(), (std::vector<int>{60, 64}));
    EXPECT_EQ(state().same_depth, 0);
}

TEST_F(RcpLoopTest, ALongChainInsideALoopPlaysItsMeasureOncePerReferenceOnEveryPass) {
    // 3 names 0; each later reference names the one before it, so the
    // reference at 3 + k reaches the measure at 0 through k others.
    constexpr int CHAIN = 300;
    std::vector<RcpEvent> events = {note(60), rcp_measure_end_event(), rcp_loop_start_event(), rcp_same(0)};
    for (int k = 1; k < CHAIN; ++k) events.push_back(rcp_same(static_cast<uint16_t>(2 + k)));
    events.push_back(rcp_loop_end_event(3));
    events.push_back(note(62));
    events.push_back(rcp_end());
    play({{events}}, 3 * CHAIN + 10);
    std::vector<int> expect(1 + 3 * CHAIN, 60);
    expect.push_back(62);
    EXPECT_EQ(keys(), expect);
    EXPECT_EQ(state().same_depth, 0);
    EXPECT_EQ(state().loop_depth, 0);
}

TEST_F(RcpLoopTest, ALoopEndInsideAReferencedMeasureRepeatsTheMainFlow) {
    // 0 loop start; 2 a measure end the depth flag keeps from leaving on
    // the second pass; 3 the reference to 7-9: note, loop end x2, measure end.
    start({{{rcp_loop_start_event(), note(60), rcp_measure_end_event(), rcp_same(7), note(62), rcp_end(), note(99),
             note(64), rcp_loop_end_event(2), rcp_measure_end_event()}}});
    run_to_tick(3);
    EXPECT_EQ(state().same_depth, 1);
    EXPECT_EQ(state().depth_flag[1], 1);
    run_to_tick(4);
    EXPECT_EQ(state().same_depth, 2);
    finish();
    EXPECT_EQ(keys(), (std::vector<int>{60, 64, 60, 64, 62}));
    EXPECT_EQ(state().same_depth, 0);
    EXPECT_EQ(state().depth_flag[1], 0);
    EXPECT_EQ(state().loop_depth, 0);
}

TEST_F(RcpLoopTest, ALoopStartedInsideAReferenceComesBackThroughIt) {
    // The reference at 0 names 5-7: loop start, note, measure end; the loop
    // end (x3) is in the main flow at 2.
    play({{{rcp_same(5), note(62), rcp_loop_end_event(3), rcp_end(), note(99), rcp_loop_start_event(), note(60),
            rcp_measure_end_event()}}});
    EXPECT_EQ(keys(), (std::vector<int>{60, 62, 60, 62, 60, 62}));
    EXPECT_EQ(state().armed_count, 0);
    EXPECT_EQ(state().same_depth, 0);
    EXPECT_EQ(state().loop_depth, 0);
}

TEST_F(RcpLoopTest, BrokenReferencesAndLoopsEndAndStayInsideTheTrack) {
    std::vector<RcpEvent> many_armed = {rcp_same(3), note(62), rcp_end()};
    for (int i = 0; i < 40; ++i) {
        many_armed.push_back(rcp_loop_start_event());
        many_armed.push_back(rcp_loop_end_event(1));
    }
    many_armed.push_back(note(60));
    many_armed.push_back(rcp_measure_end_event());
    struct Case {
        const char* name;
        std::vector<RcpEvent> events;
        std::vector<int> keys;
    };
    const Case cases[] = {
        {"reference to itself", {note(60), rcp_same(1), note(62), rcp_end()}, {60, 62}},
        {"two references naming each other", {note(60), rcp_same(2), rcp_same(1), note(62), rcp_end()}, {60, 62}},
        {"reference past the last event", {note(60), rcp_same(100), note(62), rcp_end()}, {60, 62}},
        {"reference below the first event", {note(60), rcp_event(0xFC, 0, 0x10, 0x00), note(62), rcp_end()}, {60, 62}},
        {"first event naming itself", {rcp_same(0), note(60), rcp_end()}, {60}},
        {"chain back to the first event", {rcp_same(3), note(60), rcp_end(), rcp_same(0)}, {60}},
        {"eleventh nested loop start", [] {
             std::vector<RcpEvent> e(11, rcp_loop_start_event());
             e.push_back(note(60));
             e.push_back(rcp_loop_end_event(2));
             e.push_back(rcp_end());
             return e;
         }(),
         {60, 60}},
        {"loop end with no loop open", {rcp_loop_end_event(2), note(60), rcp_end()}, {60}},
        {"more than 32 loop starts in a reference", many_armed, {60, 62}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        play({{c.events}}, 100);
        EXPECT_EQ(playback.finished_tracks.load(), 18);
        EXPECT_EQ(keys(), c.keys);
        EXPECT_LE(state().armed_count, RCP_MAX_ARMED);
    }
}

}  // namespace
