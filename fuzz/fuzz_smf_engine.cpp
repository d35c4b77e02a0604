// SMF engine on arbitrary songs: bytes loaded through the reader and played
// by smf_tick on the sim machine for a bounded number of timer interrupts.
// No track may be read past its data, and every song's blocks are freed.
//
// Byte 0 chooses the set-up (see engine_fuzz.h); its bit 0 puts "MThd" in
// front of the rest, so the fuzzer spends its time past the chunk check.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/smf_engine.h"
#include "engine_fuzz.h"
#include "song/song.h"

namespace {

void check_state() {
    if (playback.finished_tracks.load() > smf_header.track_count) std::abort();
    for (int t = 0; t < smf_header.track_count; ++t) {
        const SmfTrackCursor& c = smf_cursor[t];
        if (!c.done && c.position > smf_header.tracks[t].length) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint8_t setup = data[0];
    std::vector<uint8_t> file;
    if (setup & 1) file = {'M', 'T', 'h', 'd'};
    file.insert(file.end(), data + 1, data + size);
    const char* path = song_fuzz_put(file.data(), file.size());
    const uint64_t heap_before = engine_fuzz::open_interfaces(setup);
    if (load_smf_song(path) == SONG_OK) {
        song_is_smf = 1;
        read_clock_flag();
        smf_assign_ports();
        smf_reset_playback();
        smf_read_first_deltas();
        engine_fuzz::play(setup, smf_tick, [] { set_smf_tempo(smf_tempo_us); }, smf_header.track_count, check_state);
    }
    release_song();
    if (sim().heap_used != heap_before) std::abort();  // the song's blocks are all freed
    return 0;
}
