// Standard MIDI File reader: the MThd chunk (at offset 0 or after a 128-byte
// preamble) and then exactly track_count MTrk chunks, each kept unchanged in
// its own far block. Nothing inside the tracks is interpreted here.
#include <cstring>

#include "platform/platform.h"
#include "song/song.h"
#include "song/song_file.h"

namespace {

constexpr uint32_t SMF_PREAMBLE_BYTES = 128;
constexpr uint32_t SMF_HEADER_MIN = 6;           // format, track count, division
constexpr uint32_t SMF_HEADER_BLOCK_MAX = 65535;  // the header is held in one block

int smf_read_signature(SongFile& f) {
    uint8_t id[4];
    if (int r = song_file_read(f, id, 4); r != SONG_OK) return r;
    if (std::memcmp(id, "MThd", 4) == 0) return SONG_OK;
    // Some files carry a 128-byte preamble (a Macintosh file header) first.
    if (int r = song_file_seek(f, SMF_PREAMBLE_BYTES); r != SONG_OK) return r;
    if (int r = song_file_read(f, id, 4); r != SONG_OK) return r;
    return std::memcmp(id, "MThd", 4) == 0 ? SONG_OK : SONG_E_KIND;
}

int smf_read_header(SongFile& f) {
    uint8_t b[4];
    if (int r = song_file_read(f, b, 4); r != SONG_OK) return r;
    uint32_t length = read_be32(b);
    // A length the file cannot hold fails as a short file before a block of
    // that size is asked for.
    if (length > song_file_left(f) || length > SMF_HEADER_BLOCK_MAX) return SONG_E_SHORT;
    // Format, track count and division are needed; without them this is not
    // a song of this kind.
    if (length < SMF_HEADER_MIN) return SONG_E_KIND;
    auto* data = static_cast<uint8_t*>(far_alloc(length));
    if (!data) return SONG_E_MEMORY;
    int r = song_file_read(f, data, length);
    if (r == SONG_OK) {
        smf_header.header_length = length;
        smf_header.format = data[1];        // low byte of the format word
        smf_header.track_count = data[3];   // low byte of the track-count word
        smf_header.division = read_be16(data + 4);
    }
    far_free(data);
    if (r != SONG_OK) return r;
    if (smf_header.format > 1 || smf_header.track_count > SMF_MAX_TRACKS) return SONG_E_KIND;
    // SMPTE time codes are not supported; a division of 0 would make every
    // tempo conversion divide by zero.
    if ((smf_header.division & 0x8000) != 0 || smf_header.division == 0) return SONG_E_KIND;
    return SONG_OK;
}

int smf_read_track(SongFile& f, TrackSlot& slot) {
    uint8_t b[4];
    if (int r = song_file_read(f, b, 4); r != SONG_OK) return r;
    if (std::memcmp(b, "MTrk", 4) != 0) return SONG_E_KIND;
    if (int r = song_file_read(f, b, 4); r != SONG_OK) return r;
    uint32_t length = read_be32(b);
    if (length == 0) return SONG_OK;
    if (length > song_file_left(f)) return SONG_E_SHORT;
    slot.data = static_cast<uint8_t*>(far_alloc(length));
    if (!slot.data) return SONG_E_MEMORY;
    slot.length = length;
    return song_file_read(f, slot.data, length);
}

int smf_read_song(SongFile& f) {
    if (int r = smf_read_signature(f); r != SONG_OK) return r;
    if (int r = smf_read_header(f); r != SONG_OK) return r;
    for (int t = 0; t < smf_header.track_count; t++) {
        if (int r = smf_read_track(f, smf_header.tracks[t]); r != SONG_OK) return r;
    }
    return SONG_OK;
}

}  // namespace

uint32_t read_be32(const uint8_t* b) {
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

uint16_t read_be16(const uint8_t* b) { return static_cast<uint16_t>((b[0] << 8) | b[1]); }

uint32_t decode_vlq(int n, const uint8_t* b) {
    if (n < 1) return 0;
    if (n > 4) n = 4;
    uint32_t value = 0;
    for (int k = 0; k < n - 1; k++) value = (value << 7) | (b[k] & 0x7Fu);
    // The last byte is added as it is (its bit 7 is clear in a well-formed
    // quantity; a 4-byte run cut short keeps it).
    return (value << 7) + b[n - 1];
}

int load_smf_song(const char* path) {
    smf_release_tracks();
    smf_header.header_length = 0;
    smf_header.format = 0;
    smf_header.track_count = 0;
    smf_header.division = 0;
    SongFile f;
    if (int r = song_file_open(f, path); r != SONG_OK) return r;
    int r = smf_read_song(f);
    song_file_close(f);
    if (r != SONG_OK) {
        smf_release_tracks();
        smf_header.track_count = 0;
    }
    return r;
}
