// The filer's lists: the current directory's subdirectories and song files
// with their titles, the play list of the marked songs, and the reserve
// block held while a directory is shown. All live on the far heap.
#pragma once

#include <cstdint>

enum EntryKind : uint8_t {
    ENTRY_SONG = 0,
    ENTRY_DIR = 1,
    ENTRY_MARKED = 2,  // a song the user marked for the play list
};

constexpr int FILER_NAME_SIZE = 13;   // 8.3 name with its terminator
constexpr int FILER_TITLE_SIZE = 64;  // title bytes, blank-padded, not terminated
constexpr uint32_t FILER_RESERVE_SIZE = 2048;

// One listed directory or song file.
struct FilerEntry {
    char name[FILER_NAME_SIZE];    // as the directory search returns it
    char title[FILER_TITLE_SIZE];  // songs only; blanks for a directory
    EntryKind kind;
    FilerEntry* previous;  // null for the first entry
    FilerEntry* next;      // null for the last entry
};

// One song of the play list.
struct PlayListEntry {
    char name[FILER_NAME_SIZE];
    PlayListEntry* next;
};

// First entry of the filer list (all directories, then all song files, each
// in search order), or null when the list is empty.
extern FilerEntry* filer_list;
// First entry of the play list, in filer-list order, or null.
extern PlayListEntry* play_list;

// Lists the current directory of the current drive into filer_list (which
// must be empty): 0, or -1 when memory ran out (the entries made so far stay
// listed, to be freed by free_directory_list).
int scan_directory();
// Frees every filer-list entry; the list is empty.
void free_directory_list();

// Reads the title of a Recomposer file: 64 bytes from byte 32, blanks where
// the file holds none, a half double-byte character at the end blanked.
void read_rcp_title(const char* name, char* title);
// Reads the track-name event among the delta-0 meta events that open the
// first track of a Standard MIDI File into title (64 bytes, blank-padded);
// blanks when there is none.
void read_smf_title(const char* name, char* title);

// Appends a play-list entry for every ENTRY_MARKED entry of filer_list, in
// list order: 0, or -1 when memory ran out.
int build_play_list();
// Frees the play list; it is empty.
void free_play_list();

// The reserve block, or null when it is not held.
extern void* reserve_block;
// Takes the 2048-byte reserve block (nothing when it is held already).
void reserve_filer_memory();
// Gives the reserve block back; nothing when it is not held.
void release_filer_memory();
// True while the reserve block is held.
bool filer_memory_reserved();
