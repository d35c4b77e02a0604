// The one song in memory: which kind of file it came from, the header values
// kept from the file, the per-track records with their bytes in far blocks,
// the text shown for a Standard MIDI File, and the readers that fill it.
//
// A Recomposer song lives in rcp_header, an SMF song in smf_header and
// smf_info; after a load only the record of the loaded kind is valid.
#pragma once

#include <atomic>
#include <cstdint>

// ---- Limits ------------------------------------------------------------------

constexpr int RCP_MAX_TRACKS = 36;        // a .R36 file; a .RCP has 18
constexpr int RCP_TRACK_HEADER_BYTES = 44;
constexpr int RCP_EVENT_BYTES = 4;
constexpr int SMF_MAX_TRACKS = 37;
constexpr int SMF_COMMENT_TRACKS = 18;    // tracks 0-17 get a comment
constexpr int SMF_TITLE_BYTES = 64;
constexpr int SMF_COMMENT_BYTES = 36;

// ---- Loader results (both readers) -----------------------------------------------

constexpr int SONG_OK = 0;
constexpr int SONG_E_OPEN = -1;    // the file cannot be opened
constexpr int SONG_E_SHORT = -2;   // the file ended before a field or a track was complete
constexpr int SONG_E_KIND = -3;    // not a file of this reader's kind
constexpr int SONG_E_MEMORY = -4;  // a far buffer cannot be allocated

// ---- Song kind -----------------------------------------------------------------

// 1 for a Standard MIDI File, 0 for a Recomposer file; the play loop sets it.
extern uint8_t song_is_smf;

enum SongKind : uint8_t {
    SONG_RCP = 0,   // "RCM2", 18 tracks
    SONG_R36 = 1,   // "RC25F", 36 tracks
    SONG_SMF0 = 2,  // "SMF0"
    SONG_SMF1 = 3,  // "SMF1"
};

// The kind of the loaded song, from song_is_smf and its header.
SongKind song_kind();
// The file type label of a kind ("RCM2", "RC25F", "SMF0", "SMF1").
const char* song_kind_label(SongKind kind);
// Tracks of the loaded song: rcp_track_count, or the SMF track_count.
int song_track_count();

// ---- Recomposer song -------------------------------------------------------------

// One user exclusive definition as stored (its second 24 bytes in the file).
struct UserExclusive {
    uint8_t bytes[24];
};

struct RcpTrack {
    uint16_t length;       // as stored, the 44-byte track header included
    uint16_t event_count;  // (length - 44) / 4 in unsigned 16-bit arithmetic
    uint8_t channel;       // as stored
    uint8_t key_shift;     // as stored
    uint8_t step_shift;    // the "ST" value, as stored
    uint8_t mode;          // 1: the track does not play
    char comment[36];      // Shift-JIS, blank-padded, no terminator
    // event_count * 4 bytes in file order; null when event_count is 0 (a
    // track of length 44: it has no events and has ended from the start).
    uint8_t* events;
};

struct RcpHeader {
    char title[64];            // Shift-JIS, padded, no terminator
    char memo[336];            // 12 lines of 28 bytes
    uint16_t timebase;         // ticks per quarter note
    uint8_t tempo;             // base tempo, beats per minute
    uint8_t beat_numerator;
    uint8_t beat_denominator;
    uint8_t key;               // key code 0-31
    int8_t play_bias;          // transposition added to note numbers
    char cm6_name[12];         // 12 blanks: none
    char gsd_name[12];         // 12 blanks: none
    uint8_t track_count_byte;  // as stored; 36 marks a 36-track file
    uint8_t rcp_track_count;   // 36 when track_count_byte is 36, else 18
    UserExclusive user_exclusive[8];
    RcpTrack tracks[RCP_MAX_TRACKS];  // rcp_track_count in use
};

extern RcpHeader rcp_header;

// ---- Standard MIDI File song -------------------------------------------------------

struct TrackSlot {
    uint32_t length;  // bytes of the MTrk chunk data
    uint8_t* data;    // exactly length bytes; null when length is 0
};

struct SmfHeader {
    uint32_t header_length;  // length of the MThd chunk data
    uint8_t format;          // 0 or 1
    uint8_t track_count;     // 0-37
    uint16_t division;       // ticks per quarter note, 1-0x7FFF
    TrackSlot tracks[SMF_MAX_TRACKS];  // track_count in use, in file order
};

extern SmfHeader smf_header;

// What the play screen shows for an SMF. Title and comments are written by
// the text scan before play; tempo, beat and key also by the SMF tick handler
// during play, so those are shared single bytes.
struct SmfInfo {
    char title[SMF_TITLE_BYTES + 1];                          // zero-terminated
    char comment[SMF_COMMENT_TRACKS][SMF_COMMENT_BYTES];  // zero-terminated when shorter
    std::atomic<uint8_t> tempo_bpm{120};
    std::atomic<uint8_t> beat_numerator{4};
    std::atomic<uint8_t> beat_denominator{4};  // the note value itself (4: quarter)
    std::atomic<int8_t> key_sf{0};             // sharps > 0, flats < 0
    std::atomic<uint8_t> key_mi{0};            // 0 major, else minor
};

extern SmfInfo smf_info;

// ---- Readers -----------------------------------------------------------------

// Loads a Recomposer file (zero-terminated DOS path) into rcp_header and sets
// playback.current_tempo; a SONG_* result. A failed load keeps no buffer.
int load_rcp_song(const char* path);
// Loads a Standard MIDI File of format 0 or 1 (an optional 128-byte preamble
// before "MThd") into smf_header; a SONG_* result. A failed load keeps no buffer.
int load_smf_song(const char* path);
// The play loop's load: the Recomposer reader, and on SONG_E_KIND the SMF
// reader; song_is_smf is 0 after a Recomposer load and 1 once the SMF reader
// is tried. The SONG_* result that decides.
int load_song(const char* path);
// The play_song result of a failed load_song result (2, 3, 4, 5), 0 for SONG_OK.
int song_load_failure_code(int load_result);
// Frees every track buffer of both kinds, each entry set to null and length 0.
void release_song();

// ---- Big-endian numbers and variable-length quantities ---------------------------------

// b[0] * 2^24 + b[1] * 2^16 + b[2] * 2^8 + b[3].
uint32_t read_be32(const uint8_t* b);
// b[0] * 2^8 + b[1].
uint16_t read_be16(const uint8_t* b);
// The value of the n (1-4) bytes of a variable-length quantity: the last byte
// as it is plus the low 7 bits of each earlier one, 7 bits per place.
uint32_t decode_vlq(int n, const uint8_t* b);

// ---- SMF text scan ---------------------------------------------------------------

// Title and every comment to zero bytes.
void clear_smf_info();
// Tempo 120, beat 4/4, C major; the title from track 0's FF 03 (else its
// first FF 01); for format 1, a comment for each of tracks 0-17.
void scan_smf_text();
