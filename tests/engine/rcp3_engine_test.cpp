// The engine on 6-byte events: tracks of every kind the 4-byte tests play
// (notes and their slots, loops, references and their breakages, track and
// user exclusives, channel, port and program changes, ST, key shift and
// play bias) give the same bytes at the same ticks when the same track is
// stored in the Recomposer 3 form; then what only the 6-byte form can say.
#include "rcp_engine_fixture.h"

namespace {

RcpEvent note(uint8_t key, uint8_t step = 1, uint8_t gate = 1) { return rcp_note(key, step, gate, 100); }

class Rcp3EngineTest : public RcpEngineTest {
protected:
    void SetUp() override {
        RcpEngineTest::SetUp();
        open_interfaces({"-MPU", "-SB"});
        for (int t = 0; t < 18; ++t) rcp_header.tracks[t].channel = static_cast<uint8_t>(t);
    }

    // Plays the tracks in the Recomposer 3 form: the events as they are
    // when given as 6-byte events, else rewritten from the 4-byte ones.
    void play6(const std::vector<RcpTestTrack>& tracks, const std::vector<std::vector<Rcp3Event>>& given = {},
               int max_ticks = 2000) {
        storage.clear();
        for (size_t t = 0; t < tracks.size(); ++t) storage.push_back(t < given.size() ? given[t] : rcp3_events(tracks[t].events));
        for (size_t t = 0; t < tracks.size(); ++t) {
            RcpTrack& tr = rcp_header.tracks[t];
            const RcpTestTrack& d = tracks[t];
            tr.channel = static_cast<uint8_t>(d.channel < 0 ? int(t) : d.channel);
            tr.key_shift = d.key_shift;
            tr.step_shift = d.step_shift;
            tr.mode = d.mode;
            tr.event_count = static_cast<uint16_t>(storage[t].size());
            tr.events = storage[t].empty() ? nullptr : &storage[t][0].b[0];
        }
        rcp_header.form = RCP_FORM_3;
        start_loaded();
        finish(max_ticks);
        rcp_header.form = RCP_FORM_2;
    }

    // Tracks not given have no events (nor any left from an earlier case).
    void clear_tracks() {
        for (RcpTrack& tr : rcp_header.tracks) {
            tr.events = nullptr;
            tr.event_count = 0;
            tr.mode = 0;
        }
    }

    Sent both_forms_differ(const std::vector<RcpTestTrack>& tracks, std::string& why) {
        clear_tracks();
        sent.clear();
        play(tracks);
        Sent four = sent;
        const int four_finished = playback.finished_tracks.load();
        clear_tracks();
        sent.clear();
        play6(tracks);
        if (playback.finished_tracks.load() != four_finished) why = "tracks ended differ";
        if (sent.size() != four.size()) why = "message runs differ in number";
        for (size_t i = 0; why.empty() && i < sent.size(); ++i) {
            if (sent[i].tick != four[i].tick || sent[i].line != four[i].line || sent[i].bytes != four[i].bytes) {
                why = "run " + std::to_string(i) + " at tick " + std::to_string(four[i].tick) + " differs";
            }
        }
        return four;
    }

    std::vector<std::vector<Rcp3Event>> storage;
};

TEST_F(Rcp3EngineTest, EveryTrackPlaysTheSameInBothForms) {
    rcp_header.play_bias = 2;
    rcp_header.user_exclusive[1].bytes[0] = 0x41;
    for (int i = 1; i < 24; ++i) rcp_header.user_exclusive[1].bytes[i] = static_cast<uint8_t>(i);
    const std::vector<RcpEvent> exclusive = {
        rcp_event(0x98, 2, 0x11, 0x22), rcp_event(0xF7, 0, 0x41, 0x10), rcp_event(0xF7, 0, 0x83, 0x80),
        rcp_event(0xF7, 0, 0x81, 0x82), rcp_event(0xF7, 0, 0x84, 0xF7), rcp_event(0xF7, 0, 0x99, 0x99),
        note(60),                       rcp_event(0x98, 1, 1, 2),       rcp_event(0xF7, 0, 0x40, 0x41),
        rcp_end()};
    struct Case {
        const char* name;
        std::vector<RcpTestTrack> tracks;
    };
    const Case cases[] = {
        {"notes, a re-struck note and overlapping gates",
         {{{note(60, 4, 10), note(62, 3, 2), note(60, 5, 3), rcp_note(64, 0, 0, 100), note(65, 2, 255), rcp_end()}},
          {{note(60, 2, 20), note(67, 255, 1), rcp_end()}}}},
        {"loops, nested and of count 0 (256)",
         {{{rcp_loop_start_event(), note(60), rcp_loop_start_event(), note(62), rcp_loop_end_event(3),
            rcp_loop_end_event(2), rcp_loop_start_event(), note(64), rcp_loop_end_event(0), rcp_end()}}}},
        {"references, a chain, a loop inside a reference",
         {{{rcp_same(5), note(62), rcp_loop_end_event(3), rcp_same(8), rcp_end(), rcp_loop_start_event(), note(60),
            rcp_measure_end_event(), rcp_same(9), note(70), rcp_measure_end_event()}}}},
        {"references that go nowhere or in circles",
         {{{note(60), rcp_same(1), rcp_same(3), rcp_same(2), rcp_same(100), rcp_event(0xFC, 0, 0x10, 0x00), note(62),
            rcp_end()}},
          {{rcp_same(0), note(60), rcp_end()}}}},
        {"a loop that takes no time", {{{note(60), rcp_loop_start_event(), rcp_loop_end_event(0), rcp_same(1), rcp_end()}}}},
        {"track and user exclusives", {{exclusive}, {{rcp_event(0x91, 3, 0x55, 0x66), note(61), rcp_end()}}}},
        {"Roland template, bank and program, controls",
         {{{rcp_event(0xDF, 1, 0x10, 0x42), rcp_event(0xDD, 1, 0x40, 0x01), rcp_event(0xDE, 1, 0x30, 0x05),
            rcp_event(0xE2, 2, 5, 3), rcp_event(0xEB, 1, 7, 100), rcp_event(0xEA, 1, 40), rcp_event(0xEC, 1, 9),
            rcp_event(0xED, 1, 60, 30), rcp_event(0xEE, 1, 0, 0x50), rcp_event(0xE5, 3), rcp_end()}}}},
        {"channel and port changes, tempo",
         {{{note(60, 2, 5), rcp_event(0xE6, 1, 17), note(60, 2, 5), rcp_event(0xE6, 1, 0), note(62),
            rcp_event(0xE7, 2, 128), rcp_event(0xE7, 2, 0), rcp_end()},
           /*channel*/ 0x10}}},
        {"ST, key shift, rhythm track, muted and off tracks",
         {{{note(60), rcp_end()}, -1, 12, 3},
          {{note(60), rcp_end()}, -1, 0x8C, static_cast<uint8_t>(-4)},
          {{note(70), rcp_end()}, -1, 0, 0, 1},
          {{note(71), rcp_end()}, 0xFF}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        Sent four = both_forms_differ(c.tracks, why);
        EXPECT_EQ(why, "");
        EXPECT_FALSE(four.empty());
    }
}

TEST_F(Rcp3EngineTest, WhatOnlySixByteEventsHold) {
    // A loop of 300 passes, a step and a gate of 300 ticks: the note-off
    // comes 300 ticks after its note-on, the next note 300 ticks after it.
    std::vector<RcpTestTrack> one = {{{}}};
    play6(one, {{rcp3_note(60, 300, 300, 100), rcp3_event(0xF9), rcp3_note(62, 1, 1, 100), rcp3_event(0xF8, 0, 300),
                 rcp3_event(0xFE)}},
          5000);
    const Bytes b = line_bytes(MIDI_LINE_MPU98);
    int on62 = 0;
    for (size_t i = 0; i + 2 < b.size(); ++i)
        if (b[i] == 62 && b[i + 1] == 100) ++on62;
    EXPECT_EQ(on62, 300);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[1].tick - sent[0].tick, 300);

    // A reference far past the first 16,384 events, and ones whose target
    // lies below the stored base (0x30) or past the track: only the first
    // plays its measure.
    std::vector<Rcp3Event> far(20000, rcp3_event(0xE5));
    far[0] = rcp3_same_measure(19000);
    far[1] = rcp3_event(0xFC, 0, 0, 0x10);      // below the base: wraps past every event
    far[2] = rcp3_same_measure(30000);          // past the track
    far[3] = rcp3_note(64, 1, 1, 100);
    far[4] = rcp3_event(0xFE);
    far[19000] = rcp3_note(70, 1, 1, 100);
    far[19001] = rcp3_event(0xFD);
    sent.clear();
    play6(one, {far});
    const Bytes f = line_bytes(MIDI_LINE_MPU98);
    EXPECT_EQ(f, (Bytes{0x90, 70, 100, 70, 0, 64, 100, 64, 0}));
    EXPECT_EQ(playback.finished_tracks.load(), 18);
}

}  // namespace
