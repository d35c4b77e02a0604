// Plays Recomposer tracks built in the test through rcp_tick on the sim
// machine and records every byte the MIDI lines carried, with the tick it
// left in.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/rcp_tick.h"
#include "engine_fixture.h"

// One track of the song under test; channel -1 means "the track's number".
struct RcpTestTrack {
    std::vector<RcpEvent> events;
    int channel = -1;
    uint8_t key_shift = 0;
    uint8_t step_shift = 0;
    uint8_t mode = 0;
};

// Event helpers for the commands the tests use most.
inline RcpEvent rcp_same(uint16_t index, uint8_t low_bits = 0) {
    uint16_t offset = static_cast<uint16_t>(44 + 4 * index);
    return rcp_event(0xFC, 0, static_cast<uint8_t>((offset & 0xFF) | low_bits), static_cast<uint8_t>(offset >> 8));
}
inline RcpEvent rcp_measure_end_event() { return rcp_event(0xFD); }
inline RcpEvent rcp_loop_start_event() { return rcp_event(0xF9); }
inline RcpEvent rcp_loop_end_event(uint8_t count) { return rcp_event(0xF8, count); }

class RcpEngineTest : public EngineTest {
protected:
    RcpEngineTest() : EngineTest(rcp_tick) {}

    void SetUp() override {
        EngineTest::SetUp();
        rcp_header.timebase = 48;
        rcp_header.tempo = 120;
        rcp_header.rcp_track_count = 18;
    }

    // Puts the tracks in the song (the others have no events), prepares the
    // engine and starts the timer as the play loop does.
    //
    // With QUELP_TEST_RCP3_FORM=1 in the environment the tracks are stored
    // in the Recomposer 3 form instead (rcp3_events), so the engine's tests
    // can be run once more on 6-byte events.
    void start(std::vector<RcpTestTrack> tracks) {
        data = std::move(tracks);
        const char* form3 = std::getenv("QUELP_TEST_RCP3_FORM");
        const bool six = form3 && std::string(form3) == "1";
        data6.clear();
        for (const RcpTestTrack& d : data) data6.push_back(six ? rcp3_events(d.events) : std::vector<Rcp3Event>{});
        for (size_t t = 0; t < data.size(); ++t) {
            RcpTrack& tr = rcp_header.tracks[t];
            RcpTestTrack& d = data[t];
            tr.channel = static_cast<uint8_t>(d.channel < 0 ? int(t) : d.channel);
            tr.key_shift = d.key_shift;
            tr.step_shift = d.step_shift;
            tr.mode = d.mode;
            if (six) {
                tr.event_count = static_cast<uint16_t>(data6[t].size());
                tr.events = data6[t].empty() ? nullptr : &data6[t][0].b[0];
            } else {
                tr.event_count = static_cast<uint16_t>(d.events.size());
                tr.events = d.events.empty() ? nullptr : &d.events[0].b[0];
            }
        }
        if (six) rcp_header.form = RCP_FORM_3;
        start_loaded();
    }
    // Prepares and starts the song already in rcp_header.
    void start_loaded() {
        song_is_smf = 0;
        read_clock_flag();
        rcp_prepare_playback();
        start_timer([] { set_rcp_tempo(64); });
    }
    // Runs until tick n has been played.
    void run_to_tick(int n) {
        while (ticks < n) m.run_until(m.now() + TIME_UNITS_PER_MS);
    }
    // Runs until every track has ended or max_ticks ticks have run, then stops.
    void finish(int max_ticks = 2000) { run_until_finished(rcp_header.rcp_track_count, max_ticks); }
    void play(std::vector<RcpTestTrack> tracks, int max_ticks = 2000) {
        start(std::move(tracks));
        finish(max_ticks);
    }

    // Bytes of one line, whatever the tick.
    Bytes line_bytes(MidiLine line) const {
        Bytes out;
        for (const TickBytes& s : sent)
            if (s.line == line) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
        return out;
    }
    // Note-ons (status 0x9n, non-zero velocity) on one line, counting
    // messages sent under running status; the line must carry notes only.
    int note_ons(MidiLine line) const {
        Bytes b = line_bytes(line);
        int n = 0;
        for (size_t i = 0; i + 1 < b.size();) {
            if (b[i] & 0x80) {
                ++i;
                continue;
            }
            if (b[i + 1] != 0) ++n;
            i += 2;
        }
        return n;
    }

    std::vector<RcpTestTrack> data;
    std::vector<std::vector<Rcp3Event>> data6;
};
