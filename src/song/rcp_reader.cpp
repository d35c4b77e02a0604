// Recomposer sequence file reader (PC-98 version 2.0, 18 or 36 tracks): the
// header fields the player uses, the eight user exclusives and every track's
// 44-byte header and 4-byte events, kept unchanged in a far block per track.
// Multi-byte numbers are little-endian; skipped bytes are never examined.
#include <cstring>

#include "platform/platform.h"
#include "song/playback_state.h"
#include "song/song.h"
#include "song/song_file.h"

namespace {

constexpr char RCP_SIGNATURE[] = "RCM-PC98V2.0(C)COME ON MUSIC";
constexpr uint32_t RCP_SIGNATURE_BYTES = 28;
static_assert(sizeof(RCP_SIGNATURE) - 1 == RCP_SIGNATURE_BYTES);

// Bytes between the fields read, by file offset.
constexpr uint32_t SKIP_AFTER_SIGNATURE = 4;    // 28-31
constexpr uint32_t SKIP_AFTER_MEMO = 16;        // 432-447
constexpr uint32_t SKIP_AFTER_CM6 = 4;          // 466-469
constexpr uint32_t SKIP_AFTER_GSD = 4;          // 482-485
constexpr uint32_t SKIP_AFTER_HEADER = 542;     // 488-1029
constexpr uint32_t SKIP_USER_EXCLUSIVE = 24;    // the first half of each 48-byte definition
// A track header after its length word: 2 skipped, 4 value bytes, comment.
constexpr uint32_t TRACK_HEADER_REST = RCP_TRACK_HEADER_BYTES - 2;

int read_byte(SongFile& f, uint8_t& out) { return song_file_read(f, &out, 1); }

int check_rcp_magic(SongFile& f) {
    char sig[RCP_SIGNATURE_BYTES];
    if (int r = song_file_read(f, sig, RCP_SIGNATURE_BYTES); r != SONG_OK) return r;
    return std::memcmp(sig, RCP_SIGNATURE, RCP_SIGNATURE_BYTES) == 0 ? SONG_OK : SONG_E_KIND;
}

int read_rcp_header(SongFile& f) {
    RcpHeader& h = rcp_header;
    uint8_t timebase_low = 0;
    uint8_t timebase_high = 0;
    uint8_t bias = 0;
    int r = song_file_skip(f, SKIP_AFTER_SIGNATURE);
    if (r == SONG_OK) r = song_file_read(f, h.title, sizeof h.title);
    if (r == SONG_OK) r = song_file_read(f, h.memo, sizeof h.memo);
    if (r == SONG_OK) r = song_file_skip(f, SKIP_AFTER_MEMO);
    if (r == SONG_OK) r = read_byte(f, timebase_low);
    if (r == SONG_OK) r = read_byte(f, h.tempo);
    if (r == SONG_OK) r = read_byte(f, h.beat_numerator);
    if (r == SONG_OK) r = read_byte(f, h.beat_denominator);
    if (r == SONG_OK) r = read_byte(f, h.key);
    if (r == SONG_OK) r = read_byte(f, bias);
    if (r == SONG_OK) r = song_file_read(f, h.cm6_name, sizeof h.cm6_name);
    if (r == SONG_OK) r = song_file_skip(f, SKIP_AFTER_CM6);
    if (r == SONG_OK) r = song_file_read(f, h.gsd_name, sizeof h.gsd_name);
    if (r == SONG_OK) r = song_file_skip(f, SKIP_AFTER_GSD);
    if (r == SONG_OK) r = read_byte(f, h.track_count_byte);
    if (r == SONG_OK) r = read_byte(f, timebase_high);
    if (r != SONG_OK) return r;
    h.play_bias = static_cast<int8_t>(bias);
    playback.current_tempo.store(h.tempo, std::memory_order_relaxed);
    h.rcp_track_count = h.track_count_byte == 36 ? 36 : 18;
    h.timebase = static_cast<uint16_t>(timebase_high * 256 + timebase_low);
    return SONG_OK;
}

int read_rcp_user_exclusives(SongFile& f) {
    if (int r = song_file_skip(f, SKIP_AFTER_HEADER); r != SONG_OK) return r;
    for (UserExclusive& ux : rcp_header.user_exclusive) {
        if (int r = song_file_skip(f, SKIP_USER_EXCLUSIVE); r != SONG_OK) return r;
        if (int r = song_file_read(f, ux.bytes, sizeof ux.bytes); r != SONG_OK) return r;
    }
    return SONG_OK;
}

int read_rcp_track(SongFile& f, RcpTrack& t) {
    uint8_t b[2];
    if (int r = song_file_read(f, b, 2); r != SONG_OK) return r;
    uint16_t length = static_cast<uint16_t>(b[0] | (b[1] << 8));
    // Lengths below 44 wrap around, as the 16-bit arithmetic of the format
    // has it: 40 claims 65,532 event bytes.
    auto area = static_cast<uint16_t>(length - RCP_TRACK_HEADER_BYTES);
    t.length = length;
    t.event_count = static_cast<uint16_t>(area / RCP_EVENT_BYTES);
    // The track must fit in what is left of the file before its buffer is taken.
    if (uint32_t{area} + TRACK_HEADER_REST > song_file_left(f)) return SONG_E_SHORT;
    uint32_t event_bytes = uint32_t{t.event_count} * RCP_EVENT_BYTES;
    if (event_bytes != 0) {
        t.events = static_cast<uint8_t*>(far_alloc(event_bytes));
        if (!t.events) return SONG_E_MEMORY;
        std::memset(t.events, 0, event_bytes);
    }
    int r = song_file_skip(f, 2);
    if (r == SONG_OK) r = read_byte(f, t.channel);
    if (r == SONG_OK) r = read_byte(f, t.key_shift);
    if (r == SONG_OK) r = read_byte(f, t.step_shift);
    if (r == SONG_OK) r = read_byte(f, t.mode);
    if (r == SONG_OK) r = song_file_read(f, t.comment, sizeof t.comment);
    if (r == SONG_OK && event_bytes != 0) r = song_file_read(f, t.events, event_bytes);
    // The last 1-3 bytes of an area that is not a multiple of 4 are passed over
    // so that the next track starts right after this one.
    if (r == SONG_OK) r = song_file_skip(f, area - event_bytes);
    return r;
}

int read_rcp_tracks(SongFile& f) {
    for (int t = 0; t < rcp_header.rcp_track_count; t++) {
        if (int r = read_rcp_track(f, rcp_header.tracks[t]); r != SONG_OK) return r;
    }
    return SONG_OK;
}

}  // namespace

int load_rcp_song(const char* path) {
    rcp_release_tracks();
    rcp_header.rcp_track_count = 0;
    SongFile f;
    if (int r = song_file_open(f, path); r != SONG_OK) return r;
    int r = check_rcp_magic(f);
    if (r == SONG_OK) r = read_rcp_header(f);
    if (r == SONG_OK) r = read_rcp_user_exclusives(f);
    if (r == SONG_OK) r = read_rcp_tracks(f);
    song_file_close(f);
    if (r != SONG_OK) {
        rcp_release_tracks();
        rcp_header.rcp_track_count = 0;
    }
    return r;
}
