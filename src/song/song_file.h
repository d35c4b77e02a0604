// Reading a song file through the DOS file services: whole fields or
// nothing, skips by repositioning, and the bytes still left, so a length
// field is checked against the file before a buffer of that size is taken.
#pragma once

#include <cstdint>

struct SongFile {
    uint16_t handle;
    uint32_t size;      // bytes in the file
    uint32_t position;  // where the next read starts
};

// Opens path for reading; SONG_OK or SONG_E_OPEN.
int song_file_open(SongFile& f, const char* path);
void song_file_close(SongFile& f);
// Reads exactly count bytes (in pieces of at most 32 KB); SONG_OK, or
// SONG_E_SHORT when the file ends first.
int song_file_read(SongFile& f, void* buffer, uint32_t count);
// Passes over count bytes; SONG_E_SHORT when that goes past the end.
int song_file_skip(SongFile& f, uint32_t count);
// Moves to an absolute offset; SONG_E_SHORT when past the end.
int song_file_seek(SongFile& f, uint32_t offset);
// Bytes from the position to the end of the file.
uint32_t song_file_left(const SongFile& f);

// Frees the Recomposer track buffers (all 36 entries) and clears them.
void rcp_release_tracks();
// Frees the SMF track buffers (all 37 entries) and clears them.
void smf_release_tracks();
