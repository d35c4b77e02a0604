// Recomposer reader on arbitrary bytes: no read outside a buffer, no block
// larger than the file could fill, every block freed by release_song.
//
// An input whose first byte is odd gets a signature put in front of the
// rest, so the fuzzer spends its time past the signature check: the 28-byte
// Recomposer 2 one, or with bit 4 also set the 32-byte Recomposer 3 one. A
// first byte of 0xFF or 0xFE also makes the far heap small.
#include <cstdint>
#include <cstring>
#include <vector>

#include "song/song.h"
#include "song_fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char signature[] = "RCM-PC98V2.0(C)COME ON MUSIC";
    static const char signature3[] = "COME ON MUSIC RECOMPOSER RCP3.0";  // and its zero byte
    std::vector<uint8_t> file;
    bool small_heap = size > 0 && data[0] >= 0xFE;
    if (size > 0 && (data[0] & 1)) {
        if (data[0] & 0x10) {
            file.assign(signature3, signature3 + 32);
        } else {
            file.assign(signature, signature + 28);
        }
        file.insert(file.end(), data + 1, data + size);
    } else {
        file.assign(data, data + size);
    }
    const char* path = song_fuzz_put(file.data(), file.size());
    sim().heap_limit = small_heap ? 4096 : 0;
    int r = load_rcp_song(path);
    if (r > 0 || r < SONG_E_MEMORY) std::abort();
    if (r == SONG_OK) {
        // Every event buffer holds exactly what its track's length says.
        for (int t = 0; t < rcp_header.rcp_track_count; t++) {
            const RcpTrack& track = rcp_header.tracks[t];
            if ((track.event_count == 0) != (track.events == nullptr)) std::abort();
            if (track.events) {
                volatile uint8_t last = track.events[track.event_count * static_cast<uint32_t>(rcp_event_bytes()) - 1];
                (void)last;
            }
        }
    } else if (sim().heap_used != 0) {
        std::abort();  // a failed load keeps nothing
    }
    release_song();
    song_fuzz_check_clean();
    return 0;
}
