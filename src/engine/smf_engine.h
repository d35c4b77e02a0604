// The SMF playback engine: the timer interrupt handler that steps every
// track of the loaded Standard MIDI File one tick at a time, reading the
// events straight from the track bytes and sending them on.
#pragma once

#include <atomic>
#include <cstdint>

#include "song/song.h"

// Where one track stands.
struct SmfTrackCursor {
    uint32_t position;       // offset of the next byte in the track's data
    uint32_t delta;          // delta time of the next event, ticks
    uint32_t elapsed;        // ticks since the track's last event (or the start)
    uint8_t running_status;  // last status byte read from the track; 0 at the start
    uint8_t done;            // 1 once the track has ended (or has no data)
    // Low four bits of the track's last status byte (dropped bank selects
    // excepted); 0xFF before any. Shown in the track list while playing.
    std::atomic<uint8_t> channel{0xFF};
};

extern SmfTrackCursor smf_cursor[SMF_MAX_TRACKS];

// Tempo at the start and at an automatic restart, microseconds per quarter
// note (500,000: 120 beats per minute).
extern uint32_t smf_tempo_us;
constexpr uint32_t SMF_START_TEMPO_US = 500'000;

// Routes every track to output port A.
void smf_assign_ports();
// Puts the engine and the shared counters to the start of the song; empty
// tracks count as finished at once.
void smf_reset_playback();
// Reads the first delta time of every track.
void smf_read_first_deltas();
// The vector 08h handler for an SMF song: one timer interrupt.
void smf_tick();

// The tempo shown for a tempo meta value (microseconds per quarter):
// 60,000 / (t / 1,000) beats per minute, 255 when faster than that or when
// t is below 1,000.
uint8_t smf_shown_tempo(uint32_t tempo_us);
