// What the play loop last drew of the values the tick handlers change
// (tempo, channels, key, beat), and the refresh operations that redraw a
// value only when it differs from what is shown.
#pragma once

#include <cstdint>

#include "song/song.h"

struct ShownValues {
    uint16_t shown_tempo;                   // beats per minute
    uint8_t shown_channel[RCP_MAX_TRACKS];  // 0-15, 255 for "--", SHOWN_CHANNEL_STALE
    uint8_t shown_key_sf;                   // as the signed byte's bits
    uint8_t shown_key_mi;
    uint8_t shown_beat_numerator;
    uint8_t shown_beat_denominator;
};

// A shown_channel value no track has: the cell was drawn from elsewhere and
// the next refresh_channels draws the current channel.
constexpr uint8_t SHOWN_CHANNEL_STALE = 0xFE;

// Set once when the program starts and kept from song to song.
extern ShownValues shown_values;

// Tempo 0, every channel 255, key 0/0, beat 4/4.
void shown_values_reset();

// Each redraws its value through the play screen when the value the tick
// handler keeps differs from the shown one, and notes it as shown.
void refresh_tempo();
// Only while neither the command list nor the selected-file list is shown:
// the listed tracks (the visible page; for an SMF the first 18 at most).
void refresh_channels();
// SMF only: key signature and time signature.
void refresh_key();
void refresh_beat();

// The play screen is about to draw tempo, key and beat from the song's
// current values: those are noted as shown (read before the drawing, so a
// change while it draws is still refreshed).
void note_values_shown();

// Tracks first ... first + count - 1 were just listed from the song's header
// or a cursor read earlier; the next refresh_channels draws their channels.
void forget_shown_channels(int first, int count);
