// Plays SMF tracks built in the test through smf_tick on the sim machine and
// records every byte the MIDI lines carried, with the tick it left in.
#pragma once

#include <utility>
#include <vector>

#include "engine/smf_engine.h"
#include "engine_fixture.h"

class SmfEngineTest : public EngineTest {
protected:
    SmfEngineTest() : EngineTest(smf_tick) {}

    // Loads the tracks as the song (format 1 at division) and plays it from
    // the start, as the play loop does, until every track has ended or
    // max_ticks ticks have run.
    void play(std::vector<Bytes> tracks, int max_ticks = 1000, uint16_t division = 96) {
        data = std::move(tracks);
        smf_header = SmfHeader{};
        smf_header.format = 1;
        smf_header.division = division;
        smf_header.track_count = static_cast<uint8_t>(data.size());
        for (size_t t = 0; t < data.size(); ++t) {
            smf_header.tracks[t].length = static_cast<uint32_t>(data[t].size());
            smf_header.tracks[t].data = data[t].empty() ? nullptr : data[t].data();
        }
        song_is_smf = 1;
        read_clock_flag();
        smf_assign_ports();
        smf_reset_playback();
        smf_read_first_deltas();
        start_timer([] { set_smf_tempo(smf_tempo_us); });
        run_until_finished(smf_header.track_count, max_ticks);
    }

    std::vector<Bytes> data;
};
