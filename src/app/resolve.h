// The song argument of the command line: a file name completed with a song
// extension when it has none, or a lone "*" for every song of a directory.
#pragma once

#include <cstdint>

// Song extensions, in the order a bare name is completed.
constexpr int SONG_EXTENSION_COUNT = 7;
extern const char* const song_extensions[SONG_EXTENSION_COUNT];

// Turns a song argument into the name to play (at most 80 bytes with its
// terminator; empty when the argument does not fit) and whether that name is
// a pattern for play_matching_songs.
void resolve_song_argument(const char* argument, char name[80], bool* is_pattern);

// Plays every song file the pattern finds, in directory order: the first
// play_song result above 0, 0 when all played, 2 when none was found.
int play_matching_songs(const char* pattern);

// The song-argument mode of the program: resolves the argument and plays the
// song or the songs, again and again with "-R", until a result above 0 or a
// run without repeat; that result.
int run_song_argument(const char* argument);
