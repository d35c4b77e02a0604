// The filer: a full-screen list of the current directory's subdirectories
// and song files in which the user walks drives and directories, marks songs
// and plays the marked ones in list order, once or over and over.
#pragma once

#include <cstdint>

#include "filer/filer_list.h"

constexpr int FILER_LIST_ROWS = 21;      // list rows 0-20 on screen rows 4-24
constexpr int FILER_LIST_TOP = 4;        // screen row of list row 0
constexpr int FILER_DIR_SIZE = 80;       // bytes of current_dir with its terminator

// What became of one song the filer handed to the play loop.
enum FilerSongResult {
    FILER_SONG_PLAYED,   // played to its end, or SPACE stopped it
    FILER_SONG_SKIPPED,  // it could not be played; the play list goes on
    FILER_SONG_ESC,      // ESC stopped it; the play list ends
};

// The play loop as the program hands it to the filer: plays the song file
// at path. A song that cannot be read or finds no memory ends the program
// there (the play list freed first).
using FilerPlaySong = FilerSongResult (*)(const char* path);

struct FilerState {
    FilerEntry* current_entry;  // under the cursor; null when the list is empty
    int cursor_row;             // 0-20 within the list window
    uint8_t marked_count;       // ENTRY_MARKED entries, modulo 256
    uint8_t drive_count;        // logical drives the system reports
    uint8_t current_drive;      // 0 = A
    char current_dir[FILER_DIR_SIZE];  // "A:\PATH", as the system reports it
    uint8_t fallback_drive;     // where a critical error leads back to
    uint8_t critical_error;     // set by on_critical_error
    FilerPlaySong play_song;    // the play loop, as run_filer was handed it
};

extern FilerState filer;

// Puts every field of filer to its start value (no list shown).
void filer_reset();

// Runs the filer until ESC, playing the marked songs through play_song: 0,
// or 4 when memory ran out.
int run_filer(FilerPlaySong play_song);

// Critical-error hook while the filer runs: notes the error and has DOS
// fail the call (returns 0, "ignore").
int on_critical_error(int error);

// ---- screen (filer_screen.cpp) ----------------------------------------------

// The whole filer screen but the list: boxes, title line, headings, drive
// line and status line.
void draw_filer_frame();
// Row 2: the drive letters, the current one white, and the directory.
void draw_drive_line();
// The first page of the list with the cursor on the first entry; the marks
// are counted afresh as none.
void draw_file_page();
// One entry at list row (0-20), highlighted or not; leaves attribute 7.
void draw_file_entry(const FilerEntry* entry, int row, bool highlighted);
// Row 25: the mark count and the repeat switch; the cursor back in the list.
void draw_filer_status();
// Clears the list window and draws up to 21 entries from top, the one at
// cursor_row highlighted, then the status line.
void draw_list_from(const FilerEntry* top);

// ---- keys (filer_keys.cpp) ----------------------------------------------------
// Each returns 0, or -1 when memory ran out.

int cursor_up();
int cursor_down();
int next_page();
int previous_page();
int toggle_mark();
int mark_all();
int unmark_all();
int enter_or_play();
int change_drive(uint8_t drive);
int go_to_parent();
void go_to_midi_dir();
void count_drives();
void read_current_drive();
void read_current_dir();
// Acts on one key as key_bios gave it; sets *leave on ESC: 0 or -1.
int filer_key(uint16_t key, bool* leave);
