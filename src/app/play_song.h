// The play loop: one song from load to stop, with the keys read while the
// timer interrupt plays it.
#pragma once

#include <cstdint>

#include "filer/filer.h"

// Results of play_song.
constexpr int PLAY_ENDED = 0;    // played to its end, or SPACE stopped it
constexpr int PLAY_NO_FILE = 2;  // the file cannot be opened
constexpr int PLAY_READ = 3;     // the file cannot be read completely
constexpr int PLAY_MEMORY = 4;   // no memory for the song
constexpr int PLAY_KIND = 5;     // neither a Recomposer file nor an SMF
constexpr int PLAY_ESC = 10;     // ESC stopped the song

// Plays the song file at path (at most 80 bytes, with or without drive and
// directory): a result above.
int play_song(const char* path);
// The path play_song was last given (no_song_path, "", before any): user
// commands expand it.
extern const char no_song_path[];
extern const char* g_song_path;

// play_song as the filer is handed it: a song that cannot be read or finds
// no memory frees the play list and ends the program with its code.
FilerSongResult play_song_from_filer(const char* path);

// One row of the play loop's key table: a key (character or scan code range)
// and the condition under which its action runs. The first row whose key
// matches and whose condition holds acts; a true return stops the song.
struct PlayKeyRow {
    uint8_t by_scan;  // 1: first..last are scan codes, 0: character codes
    uint8_t first;
    uint8_t last;
    bool (*condition)();            // null: always
    bool (*action)(uint16_t key);   // the key as key_bios gave it
};

// The key table, in the order its rows are tried, and its length.
extern const PlayKeyRow play_key_rows[];
extern const int play_key_row_count;

// Applies one key to the playing song: true when it stops the song.
bool play_key(uint16_t key);
