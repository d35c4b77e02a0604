// Recomposer sequence file reader, both forms: PC-98 version 2.0 (18 or 36
// tracks, 44-byte track headers, 4-byte events) and Recomposer 3 (.G36,
// .G18: a 16-bit track count, 46-byte track headers with a 32-bit size,
// 6-byte events). The form is known by the signature, never by the name.
// It reads the header fields the player uses, the eight user exclusives and
// every track's header and events, kept unchanged in a far block per track.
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
// The Recomposer 3 signature: 31 characters, then a zero byte that is not
// compared. Its first 28 bytes are read as a Recomposer 2 signature would be.
constexpr char RCP3_SIGNATURE[] = "COME ON MUSIC RECOMPOSER RCP3.0";
constexpr uint32_t RCP3_SIGNATURE_BYTES = 31;
static_assert(sizeof(RCP3_SIGNATURE) - 1 == RCP3_SIGNATURE_BYTES);

// Recomposer 3 file offsets.
constexpr uint32_t RCP3_TITLE = 0x20;
constexpr uint32_t RCP3_TRACK_COUNT = 0x208;
constexpr uint32_t RCP3_GSD_A = 0x298;            // then GSD B at 0x2A8, CM6 at 0x2B8
constexpr uint32_t RCP3_USER_EXCLUSIVES = 0xB18;
constexpr uint32_t RCP3_TRACKS = 0xC98;
// Each 48-byte user exclusive definition: 24 bytes of memo,
// then its 24 codes, as in the older form.
constexpr uint32_t RCP3_USER_EXCLUSIVE_MEMO = 24;
constexpr uint8_t RCP3_NAME_BYTES = 16;
// A Recomposer 3 track header after its size: track number and a byte
// skipped, 4 value bytes, comment.
constexpr uint32_t RCP3_TRACK_HEADER_REST = RCP3_TRACK_HEADER_BYTES - 4;

// Bytes between the fields read, by file offset.
constexpr uint32_t SKIP_AFTER_SIGNATURE = 4;    // 28-31
constexpr uint32_t SKIP_AFTER_MEMO = 16;        // 432-447
constexpr uint32_t SKIP_AFTER_CM6 = 4;          // 466-469
constexpr uint32_t SKIP_AFTER_GSD = 4;          // 482-485
constexpr uint32_t SKIP_AFTER_HEADER = 542;     // 488-1029
constexpr uint32_t SKIP_USER_EXCLUSIVE = 24;    // the first half of each 48-byte definition
// A track header after its length word: 2 skipped, 4 value bytes, comment.
constexpr uint32_t TRACK_HEADER_REST = RCP_TRACK_HEADER_BYTES - 2;
constexpr uint8_t RCP2_TITLE_BYTES = 64;
constexpr uint32_t RCP2_MEMO_BYTES = 336;  // 12 lines of 28
constexpr uint8_t RCP2_NAME_BYTES = 12;

int read_byte(SongFile& f, uint8_t& out) { return song_file_read(f, &out, 1); }

int read_u16(SongFile& f, uint16_t& out) {
    uint8_t b[2];
    if (int r = song_file_read(f, b, 2); r != SONG_OK) return r;
    out = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return SONG_OK;
}

// Sets the form from the signature. A file shorter than the 28 bytes both
// signatures begin with is cut short (-2); so is one that begins like a
// Recomposer 3 signature and ends before it is complete.
int check_rcp_magic(SongFile& f, RcpForm& form) {
    char sig[RCP3_SIGNATURE_BYTES];
    if (int r = song_file_read(f, sig, RCP_SIGNATURE_BYTES); r != SONG_OK) return r;
    if (std::memcmp(sig, RCP_SIGNATURE, RCP_SIGNATURE_BYTES) == 0) {
        form = RCP_FORM_2;
        return SONG_OK;
    }
    if (std::memcmp(sig, RCP3_SIGNATURE, RCP_SIGNATURE_BYTES) != 0) return SONG_E_KIND;
    const uint32_t rest = RCP3_SIGNATURE_BYTES - RCP_SIGNATURE_BYTES;
    if (int r = song_file_read(f, sig + RCP_SIGNATURE_BYTES, rest); r != SONG_OK) return r;
    if (std::memcmp(sig, RCP3_SIGNATURE, RCP3_SIGNATURE_BYTES) != 0) return SONG_E_KIND;
    form = RCP_FORM_3;
    return SONG_OK;
}

int read_rcp_header(SongFile& f) {
    RcpHeader& h = rcp_header;
    uint8_t timebase_low = 0;
    uint8_t timebase_high = 0;
    uint8_t tempo = 0;
    uint8_t bias = 0;
    int r = song_file_skip(f, SKIP_AFTER_SIGNATURE);
    if (r == SONG_OK) r = song_file_read(f, h.title, RCP2_TITLE_BYTES);
    if (r == SONG_OK) r = song_file_read(f, h.memo, RCP2_MEMO_BYTES);
    if (r == SONG_OK) r = song_file_skip(f, SKIP_AFTER_MEMO);
    if (r == SONG_OK) r = read_byte(f, timebase_low);
    if (r == SONG_OK) r = read_byte(f, tempo);
    if (r == SONG_OK) r = read_byte(f, h.beat_numerator);
    if (r == SONG_OK) r = read_byte(f, h.beat_denominator);
    if (r == SONG_OK) r = read_byte(f, h.key);
    if (r == SONG_OK) r = read_byte(f, bias);
    if (r == SONG_OK) r = song_file_read(f, h.cm6_name, RCP2_NAME_BYTES);
    if (r == SONG_OK) r = song_file_skip(f, SKIP_AFTER_CM6);
    if (r == SONG_OK) r = song_file_read(f, h.gsd_name, RCP2_NAME_BYTES);
    if (r == SONG_OK) r = song_file_skip(f, SKIP_AFTER_GSD);
    if (r == SONG_OK) r = read_byte(f, h.track_count_byte);
    if (r == SONG_OK) r = read_byte(f, timebase_high);
    if (r != SONG_OK) return r;
    h.tempo = tempo;
    h.play_bias = static_cast<int8_t>(bias);
    playback.current_tempo.store(h.tempo, std::memory_order_relaxed);
    h.rcp_track_count = h.track_count_byte == 36 ? 36 : 18;
    h.stored_track_count = h.rcp_track_count;
    h.timebase = static_cast<uint16_t>(timebase_high * 256 + timebase_low);
    return SONG_OK;
}

int read_rcp3_header(SongFile& f) {
    RcpHeader& h = rcp_header;
    uint8_t bias = 0;
    int r = song_file_seek(f, RCP3_TITLE);
    if (r == SONG_OK) r = song_file_read(f, h.title, RCP_TITLE_MAX);
    if (r == SONG_OK) r = song_file_read(f, h.memo, RCP_MEMO_MAX);
    if (r == SONG_OK) r = song_file_seek(f, RCP3_TRACK_COUNT);
    if (r == SONG_OK) r = read_u16(f, h.stored_track_count);
    if (r == SONG_OK) r = read_u16(f, h.timebase);
    if (r == SONG_OK) r = read_u16(f, h.tempo);
    if (r == SONG_OK) r = read_byte(f, h.beat_numerator);
    if (r == SONG_OK) r = read_byte(f, h.beat_denominator);
    if (r == SONG_OK) r = read_byte(f, h.key);
    if (r == SONG_OK) r = read_byte(f, bias);
    if (r == SONG_OK) r = song_file_seek(f, RCP3_GSD_A);
    if (r == SONG_OK) r = song_file_read(f, h.gsd_name, RCP3_NAME_BYTES);
    if (r == SONG_OK) r = song_file_read(f, h.gsd_b_name, RCP3_NAME_BYTES);
    if (r == SONG_OK) r = song_file_read(f, h.cm6_name, RCP3_NAME_BYTES);
    if (r != SONG_OK) return r;
    h.play_bias = static_cast<int8_t>(bias);
    playback.current_tempo.store(h.tempo, std::memory_order_relaxed);
    // The player holds 36 tracks; a file that says more plays its first 36
    // and the screen and --info say so (rcp_tracks_left_out).
    h.rcp_track_count = static_cast<uint8_t>(h.stored_track_count < RCP_MAX_TRACKS ? h.stored_track_count
                                                                                    : RCP_MAX_TRACKS);
    return SONG_OK;
}

int read_rcp_user_exclusives(SongFile& f) {
    if (int r = song_file_skip(f, SKIP_AFTER_HEADER); r != SONG_OK) return r;
    for (UserExclusive& ux : rcp_header.user_exclusive) {
        if (int r = song_file_skip(f, SKIP_USER_EXCLUSIVE); r != SONG_OK) return r;
        if (int r = song_file_read(f, ux.bytes, SKIP_USER_EXCLUSIVE); r != SONG_OK) return r;
    }
    return SONG_OK;
}

int read_rcp3_user_exclusives(SongFile& f) {
    if (int r = song_file_seek(f, RCP3_USER_EXCLUSIVES); r != SONG_OK) return r;
    for (UserExclusive& ux : rcp_header.user_exclusive) {
        if (int r = song_file_skip(f, RCP3_USER_EXCLUSIVE_MEMO); r != SONG_OK) return r;
        if (int r = song_file_read(f, ux.bytes, RCP_USER_EXCLUSIVE_BYTES); r != SONG_OK) return r;
    }
    return SONG_OK;
}

// A track after its size field, once the size is checked against the file
// and event_count set: its zero-filled buffer, 2 skipped bytes, channel, key
// shift, step shift, mode, comment and events (event_size bytes each). The
// last bytes of an area that is no whole number of events are passed over
// so that the next track starts right after this one.
int read_track_rest(SongFile& f, RcpTrack& t, uint32_t area, uint32_t event_size) {
    const uint32_t event_bytes = uint32_t{t.event_count} * event_size;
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
    if (r == SONG_OK) r = song_file_skip(f, area - event_bytes);
    return r;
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
    return read_track_rest(f, t, area, RCP_EVENT_BYTES);
}

int read_u32(SongFile& f, uint32_t& out) {
    uint8_t b[4];
    if (int r = song_file_read(f, b, 4); r != SONG_OK) return r;
    out = uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
    return SONG_OK;
}

int read_rcp3_track(SongFile& f, RcpTrack& t) {
    uint32_t length = 0;
    if (int r = read_u32(f, length); r != SONG_OK) return r;
    // A size below the header's 46 bytes wraps around in 32 bits, as a
    // 16-bit length does in the older form: it claims more than any file.
    const uint32_t area = length - RCP3_TRACK_HEADER_BYTES;
    t.length = length;
    if (area > song_file_left(f) || RCP3_TRACK_HEADER_REST > song_file_left(f) - area) return SONG_E_SHORT;
    const uint32_t events = area / RCP3_EVENT_BYTES;
    // More events than a track's 16-bit index reaches: far more than the
    // memory of the machine the format was made for holds in one track.
    if (events > RCP_MAX_EVENTS) return SONG_E_MEMORY;
    t.event_count = static_cast<uint16_t>(events);
    return read_track_rest(f, t, area, RCP3_EVENT_BYTES);
}

int read_rcp_tracks(SongFile& f) {
    const bool rcp3 = rcp_header.form == RCP_FORM_3;
    // A Recomposer 3 file's tracks start at a fixed offset; nothing after
    // the last track read (more tracks, a footer) is looked at.
    if (rcp3) {
        if (int r = song_file_seek(f, RCP3_TRACKS); r != SONG_OK) return r;
    }
    for (int t = 0; t < rcp_header.rcp_track_count; t++) {
        RcpTrack& track = rcp_header.tracks[t];
        if (int r = rcp3 ? read_rcp3_track(f, track) : read_rcp_track(f, track); r != SONG_OK) return r;
    }
    return SONG_OK;
}

// The header fields of the last song, so that nothing of a longer title or
// a second GSD name is left behind for a song of the other form.
void clear_rcp_header_fields() {
    RcpHeader& h = rcp_header;
    std::memset(h.title, 0, sizeof h.title);
    std::memset(h.memo, 0, sizeof h.memo);
    std::memset(h.cm6_name, ' ', sizeof h.cm6_name);
    std::memset(h.gsd_name, ' ', sizeof h.gsd_name);
    std::memset(h.gsd_b_name, ' ', sizeof h.gsd_b_name);
    for (UserExclusive& ux : h.user_exclusive) std::memset(ux.bytes, 0, sizeof ux.bytes);
    h.track_count_byte = 0;
    h.stored_track_count = 0;
}

}  // namespace

int load_rcp_song(const char* path) {
    rcp_release_tracks();
    rcp_header.rcp_track_count = 0;
    SongFile f;
    if (int r = song_file_open(f, path); r != SONG_OK) return r;
    RcpForm form = RCP_FORM_2;
    int r = check_rcp_magic(f, form);
    if (r == SONG_OK) {
        clear_rcp_header_fields();
        rcp_header.form = form;
        const bool rcp3 = form == RCP_FORM_3;
        r = rcp3 ? read_rcp3_header(f) : read_rcp_header(f);
        if (r == SONG_OK) r = rcp3 ? read_rcp3_user_exclusives(f) : read_rcp_user_exclusives(f);
    }
    if (r == SONG_OK) r = read_rcp_tracks(f);
    song_file_close(f);
    if (r != SONG_OK) {
        rcp_release_tracks();
        rcp_header.rcp_track_count = 0;
    }
    return r;
}
