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

constexpr int RCP_MAX_TRACKS = 36;        // a .R36 or .G36 file; a .RCP or .G18 has 18
constexpr int RCP_TRACK_HEADER_BYTES = 44;
constexpr int RCP_EVENT_BYTES = 4;
// A Recomposer 3 file (.G36, .G18): 46-byte track headers, 6-byte events.
constexpr int RCP3_TRACK_HEADER_BYTES = 46;
constexpr int RCP3_EVENT_BYTES = 6;
// Events a track may hold in either form: event indices are 16-bit, and the
// engine keeps the values above this one as markers of its own. A 4-byte
// track never comes near it (16,372 at most).
constexpr uint32_t RCP_MAX_EVENTS = 0xFFFC;
// Widths of the header's text fields in the wider of the two forms.
constexpr int RCP_TITLE_MAX = 128;
constexpr int RCP_MEMO_LINES = 12;
constexpr int RCP_MEMO_MAX = 360;         // 12 lines of 30 bytes
constexpr int RCP_NAME_MAX = 16;          // a control-file name
constexpr int RCP_USER_EXCLUSIVE_BYTES = 24;  // codes of a user exclusive, both forms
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
constexpr int SONG_E_UNREADABLE = -5;  // the file is there but may not be read, or no file can be opened now

// ---- Song kind -----------------------------------------------------------------

// 1 for a Standard MIDI File, 0 for a Recomposer file; the play loop sets it.
extern uint8_t song_is_smf;

enum SongKind : uint8_t {
    SONG_RCP = 0,   // "RCM2", 18 tracks
    SONG_R36 = 1,   // "RC25F", 36 tracks
    SONG_SMF0 = 2,  // "SMF0"
    SONG_SMF1 = 3,  // "SMF1"
    SONG_RCP3 = 4,  // "RCP3": a Recomposer 3 file (.G36, .G18), as many tracks as it says
};

// The two forms of a Recomposer file.
enum RcpForm : uint8_t {
    RCP_FORM_2 = 0,  // "RCM-PC98V2.0": 44-byte track headers, 4-byte events
    RCP_FORM_3 = 1,  // "COME ON MUSIC RECOMPOSER RCP3.0": 46-byte track headers, 6-byte events
};

// The kind of the loaded song, from song_is_smf and its header.
SongKind song_kind();
// The file type label of a kind ("RCM2", "RC25F", "SMF0", "SMF1", "RCP3").
const char* song_kind_label(SongKind kind);
// Tracks of the loaded song: rcp_track_count, or the SMF track_count.
int song_track_count();

// ---- Recomposer song -------------------------------------------------------------

// One user exclusive definition as stored: the last 24 bytes of its 48 (the
// first 24 are its memo), in either form.
struct UserExclusive {
    uint8_t bytes[RCP_USER_EXCLUSIVE_BYTES];
};

struct RcpTrack {
    // As stored, the track header included: 16-bit in a Recomposer 2 file,
    // 32-bit in a Recomposer 3 file.
    uint32_t length;
    // (length - 44) / 4 in unsigned 16-bit arithmetic; (length - 46) / 6 for
    // a Recomposer 3 track.
    uint16_t event_count;
    uint8_t channel;       // as stored
    uint8_t key_shift;     // as stored
    uint8_t step_shift;    // the "ST" value, as stored
    uint8_t mode;          // 1: the track does not play
    char comment[36];      // Shift-JIS, blank-padded, no terminator
    // event_count events of rcp_event_bytes() each, in file order; null when
    // event_count is 0 (a track of header only: it has no events and has
    // ended from the start).
    uint8_t* events;
};

struct RcpHeader {
    RcpForm form;              // which of the two layouts the song came in
    // Text fields are as wide as rcp_title_bytes() and so on say for the form.
    char title[RCP_TITLE_MAX];  // Shift-JIS, padded, no terminator
    char memo[RCP_MEMO_MAX];   // 12 lines of rcp_memo_line_bytes()
    uint16_t timebase;         // ticks per quarter note
    uint16_t tempo;            // base tempo, beats per minute (8-bit in a Recomposer 2 file)
    uint8_t beat_numerator;
    uint8_t beat_denominator;
    uint8_t key;               // key code 0-31
    int8_t play_bias;          // transposition added to note numbers
    // Control-file names, rcp_name_bytes() of each; all blanks: none. A
    // Recomposer 2 file names one GSD file, a Recomposer 3 file one for each
    // port (gsd_name for port A).
    char cm6_name[RCP_NAME_MAX];
    char gsd_name[RCP_NAME_MAX];
    char gsd_b_name[RCP_NAME_MAX];
    uint8_t track_count_byte;  // as stored in a Recomposer 2 file; 36 marks a 36-track file
    // Recomposer 2: 36 when track_count_byte is 36, else 18. Recomposer 3:
    // the stored track count, at most RCP_MAX_TRACKS.
    uint8_t rcp_track_count;
    // The tracks the file says it holds (a Recomposer 3 file may say more
    // than RCP_MAX_TRACKS: only the first ones are read and played).
    uint16_t stored_track_count;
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

// Bytes of one event of the loaded Recomposer song: 4, or 6 for Recomposer 3.
inline int rcp_event_bytes() { return rcp_header.form == RCP_FORM_3 ? RCP3_EVENT_BYTES : RCP_EVENT_BYTES; }
// Widths of the loaded Recomposer song's fields: title 64 or 128 bytes, memo
// lines 28 or 30, control-file names 12 or 16.
inline int rcp_title_bytes() { return rcp_header.form == RCP_FORM_3 ? 128 : 64; }
inline int rcp_memo_line_bytes() { return rcp_header.form == RCP_FORM_3 ? 30 : 28; }
inline int rcp_name_bytes() { return rcp_header.form == RCP_FORM_3 ? 16 : 12; }
// Whether the loaded Recomposer song says it has more tracks than were read.
inline bool rcp_tracks_left_out() { return rcp_header.stored_track_count > rcp_header.rcp_track_count; }

// Loads a Recomposer file of either form, known by its signature whatever
// its name (zero-terminated DOS path), into rcp_header and sets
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
