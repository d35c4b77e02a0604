// The Recomposer engine: the vector 08h handler for a Recomposer song, its
// preparation before play, and the scheduler of note-offs.
#pragma once

#include <atomic>
#include <cstdint>

#include "song/song.h"

constexpr int RCP_NOTE_SLOTS = 64;
constexpr int RCP_MAX_LOOP_DEPTH = 10;
constexpr int RCP_MAX_SAME_DEPTH = 32;
constexpr int RCP_MAX_ARMED = 32;
constexpr int RCP_ROLAND_BYTES = 11;
// A channel byte of 0xFF: the track is off and sends nothing.
constexpr uint8_t RCP_CHANNEL_OFF = 0xFF;
// Events a track may read in one tick without any time passing. A track
// holds at most RCP_MAX_EVENTS events, so only a loop or reference that
// takes no time and never finishes goes beyond; such a track is ended.
constexpr uint32_t RCP_EVENTS_PER_TICK_LIMIT = 65536;

// One event of either form as the engine reads it. A 4-byte event is
// [command, step, value 1, value 2]; a 6-byte event is [command, value 2,
// step low, step high, value 1 low, value 1 high]. A note's gate is its
// value 1 and its velocity its value 2; the other commands take their data
// bytes from value 1 (its low byte but for a tempo ratio) and value 2.
struct RcpEventView {
    uint8_t command;
    uint16_t step;
    uint16_t value1;
    uint8_t value2;
    const uint8_t* bytes;  // the event as stored
};

// Where one track stands. The loop and same-measure tables are indexed from
// 1 (entry 0 unused), as their depths count levels from 1.
struct RcpTrackState {
    uint16_t wait;         // ticks left before the next event is read
    uint16_t event_index;  // index of the next event to read
    uint8_t done;          // 1: ended or muted; the tick skips the track
    // 0-15, or RCP_CHANNEL_OFF; shown in the track list while playing, so
    // read and written whole.
    std::atomic<uint8_t> channel;
    uint8_t roland[RCP_ROLAND_BYTES];  // Roland exclusive template
    // Loops: entry L belongs to loop level L (1..10).
    uint16_t loop_return[RCP_MAX_LOOP_DEPTH + 1];     // index of the loop-start event
    uint16_t loop_remaining[RCP_MAX_LOOP_DEPTH + 1];  // passes still to play; 0 = end not met yet
    uint8_t loop_depth;                               // open loop levels, 0..10
    // Same-measure references.
    uint16_t same_return;  // index of the same-measure event that entered
    uint8_t same_depth;    // references entered and not left, 0..32
    uint8_t depth_flag[RCP_MAX_SAME_DEPTH + 1];        // 1: a loop first ended at this depth repeats
    uint16_t depth_loop_end[RCP_MAX_SAME_DEPTH + 1];   // index of that loop-end event
    // Armed returns: a loop repeat brought back out of a referenced measure.
    uint8_t armed_count;
    uint8_t armed_flag[RCP_MAX_ARMED + 1];
    uint16_t armed_return[RCP_MAX_ARMED + 1];
    uint8_t armed_level[RCP_MAX_ARMED + 1];
};

// One sounding note; gate 0 marks a free slot.
struct NoteSlot {
    uint8_t interface;  // MidiInterface the note-on went to
    uint8_t status;     // 0x90 | channel
    uint16_t gate;      // ticks until the note-off
    uint8_t key;        // key as sent
    uint8_t track;      // track that started the note
};

extern RcpTrackState rcp_track_state[RCP_MAX_TRACKS];
extern NoteSlot note_slots[RCP_NOTE_SLOTS];

// Puts the Recomposer engine to the start of the loaded song: channels and
// interfaces, track state, note slots (cleared silently) and start delays.
void rcp_prepare_playback();
// One timer interrupt of a Recomposer song.
void rcp_tick();

// Starts the note of a note event (key, step, gate, velocity) of track t, or
// moves the note-off of the same note already sounding on that track.
void rcp_note_on(const RcpEventView& event, uint8_t track);
// Counts every sounding note's gate down one tick and ends the notes whose
// gate ran out.
void rcp_note_off_tick();
// Ends track t; when it is the last and a child process runs, restarts the
// song and returns -1 (nothing more this tick), else 0.
int rcp_end_of_track(uint8_t track);

// Sends a channel status byte for track t unless its interface already has
// it as running status (never on the S-MPU, whose words all carry it).
void rcp_send_status(uint8_t track, uint8_t status);
// The track's channel (0-15 or RCP_CHANNEL_OFF).
inline uint8_t rcp_channel(uint8_t track) { return rcp_track_state[track].channel.load(std::memory_order_relaxed); }
// The track's event count, 0 for a track outside the song.
uint16_t rcp_event_count(uint8_t track);
// The stored bytes of event index of track t (4 or 6 of them, as the
// song's form has it); the caller checks the index.
const uint8_t* rcp_event_at(uint8_t track, uint16_t index);
// Event index of track t read into its fields; the caller checks the index.
RcpEventView rcp_event_view(uint8_t track, uint16_t index);
