// The SMF text shown on the play screen: the title from track 0 and, for a
// format-1 file, a comment for each of the first 18 tracks, found by a plain
// byte search for text meta events (FF 03 name, FF 01 text, FF 04
// instrument). Every read stays inside the track's bytes.
#include <cstring>

#include "config/shift_jis.h"
#include "song/song.h"

namespace {

constexpr uint8_t META = 0xFF;
constexpr uint8_t META_TEXT = 0x01;
constexpr uint8_t META_NAME = 0x03;
constexpr uint8_t META_INSTRUMENT = 0x04;

// The meta type at i when the bytes at i and i + 1 are FF and a type, else 0.
uint8_t meta_at(const TrackSlot& t, uint32_t i) {
    if (i + 1 >= t.length || t.data[i] != META) return 0;
    return t.data[i + 1];
}

// Copies the text of the meta event whose FF is at i into out, at most width
// bytes. A text longer than width, or one the track's end cuts short, loses a
// double-byte character split by the cut: its lead byte becomes a space.
// With terminate, a zero follows the copied bytes always; without, only when
// fewer than width bytes were copied. Returns nothing; out is always valid.
void copy_meta_text(const TrackSlot& t, uint32_t i, char* out, uint32_t width, bool terminate) {
    uint32_t pos = i + 2;
    uint8_t vlq[4];
    int k = 0;
    while (k < 4 && pos < t.length) {
        vlq[k++] = t.data[pos++];
        if ((vlq[k - 1] & 0x80) == 0) break;
    }
    uint32_t n = k > 0 ? decode_vlq(k, vlq) : 0;
    uint32_t available = t.length - pos;
    uint32_t count = n < width ? n : width;
    if (count > available) count = available;
    std::memcpy(out, t.data + pos, count);
    if (count < n) {
        // Walk the characters from the start: a trail byte may look like a
        // lead byte, so only the walk tells whether the last byte begins a
        // character whose second byte was cut off.
        uint32_t c = 0;
        while (c < count) c += is_sjis_lead(static_cast<uint8_t>(out[c])) ? 2 : 1;
        if (c > count) out[count - 1] = ' ';
    }
    if (terminate || count < width) out[count] = 0;
}

void scan_title(const TrackSlot& t) {
    bool text_taken = false;
    for (uint32_t i = 0; i < t.length; i++) {
        uint8_t type = meta_at(t, i);
        if (type == META_NAME) {
            copy_meta_text(t, i, smf_info.title, SMF_TITLE_BYTES, true);
            return;
        }
        if (type == META_TEXT && !text_taken) {
            // A later name still replaces a text.
            copy_meta_text(t, i, smf_info.title, SMF_TITLE_BYTES, true);
            text_taken = true;
        }
    }
}

void scan_comment(const TrackSlot& t, int track) {
    char* out = smf_info.comment[track];
    bool text_taken = false;
    bool title_passed = track != 0;  // track 0's first name is the title
    for (uint32_t i = 0; i < t.length; i++) {
        uint8_t type = meta_at(t, i);
        if (type == META_NAME) {
            if (!title_passed) {
                title_passed = true;
                continue;
            }
            copy_meta_text(t, i, out, SMF_COMMENT_BYTES, false);
            return;
        }
        if ((type == META_TEXT || type == META_INSTRUMENT) && !text_taken) {
            copy_meta_text(t, i, out, SMF_COMMENT_BYTES, false);
            text_taken = true;
        }
    }
}

}  // namespace

void clear_smf_info() {
    std::memset(smf_info.title, 0, sizeof smf_info.title);
    std::memset(smf_info.comment, 0, sizeof smf_info.comment);
}

void scan_smf_text() {
    smf_info.tempo_bpm = 120;
    smf_info.beat_numerator = 4;
    smf_info.beat_denominator = 4;
    smf_info.key_sf = 0;
    smf_info.key_mi = 0;
    int tracks = smf_header.track_count <= SMF_MAX_TRACKS ? smf_header.track_count : SMF_MAX_TRACKS;
    if (tracks > 0) scan_title(smf_header.tracks[0]);
    if (smf_header.format != 1) return;
    for (int t = 0; t < tracks && t < SMF_COMMENT_TRACKS; t++) scan_comment(smf_header.tracks[t], t);
}
