// SMF reader and text scan on arbitrary bytes: no read outside a track's
// bytes, no block larger than the file could fill, every block freed by
// release_song.
//
// A first byte of 0xFF or 0xFE makes the far heap small, so the
// out-of-memory paths run too.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "song/song.h"
#include "song_fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = song_fuzz_put(data, size);
    sim().heap_limit = size > 0 && data[0] >= 0xFE ? 4096 : 0;
    int r = load_smf_song(path);
    if (r > 0 || r < SONG_E_MEMORY) std::abort();
    if (r == SONG_OK) {
        if (smf_header.track_count > SMF_MAX_TRACKS || smf_header.format > 1 || smf_header.division == 0) std::abort();
        clear_smf_info();
        scan_smf_text();
        if (std::memchr(smf_info.title, 0, sizeof smf_info.title) == nullptr) std::abort();
    } else if (sim().heap_used != 0) {
        std::abort();  // a failed load keeps nothing
    }
    release_song();
    song_fuzz_check_clean();
    return 0;
}
