// Recomposer engine on arbitrary songs: bytes loaded through the reader and
// played by rcp_tick on the sim machine for a bounded number of timer
// interrupts. No event may be read outside its track, no loop or reference
// may keep a tick from ending, and the depths stay inside their tables.
//
// Byte 0 chooses the set-up (see engine_fuzz.h); its bit 0 puts a signature
// in front of the rest, so the fuzzer spends its time past the signature
// check: the 28-byte Recomposer 2 one, or with bit 4 also set the 32-byte
// Recomposer 3 one, whose 6-byte events the engine then plays.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/rcp_tick.h"
#include "engine_fuzz.h"
#include "song/song.h"

namespace {

void check_state() {
    if (playback.finished_tracks.load() > rcp_header.rcp_track_count) std::abort();
    for (int t = 0; t < rcp_header.rcp_track_count; ++t) {
        const RcpTrackState& s = rcp_track_state[t];
        if (s.loop_depth > RCP_MAX_LOOP_DEPTH || s.same_depth > RCP_MAX_SAME_DEPTH || s.armed_count > RCP_MAX_ARMED) {
            std::abort();
        }
        if (!s.done && s.event_index > rcp_header.tracks[t].event_count) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char signature[] = "RCM-PC98V2.0(C)COME ON MUSIC";
    static const char signature3[] = "COME ON MUSIC RECOMPOSER RCP3.0";  // and its zero byte
    if (size == 0) return 0;
    uint8_t setup = data[0];
    std::vector<uint8_t> file;
    if ((setup & 0x11) == 0x11) {
        file.assign(signature3, signature3 + 32);
    } else if (setup & 1) {
        file.assign(signature, signature + 28);
    }
    file.insert(file.end(), data + 1, data + size);
    const char* path = song_fuzz_put(file.data(), file.size());
    const uint64_t heap_before = engine_fuzz::open_interfaces(setup);
    if (load_rcp_song(path) == SONG_OK) {
        song_is_smf = 0;
        read_clock_flag();
        rcp_prepare_playback();
        engine_fuzz::play(setup, rcp_tick, [] { set_rcp_tempo(64); }, rcp_header.rcp_track_count, check_state);
    }
    release_song();
    if (sim().heap_used != heap_before) std::abort();  // the song's blocks are all freed
    return 0;
}
