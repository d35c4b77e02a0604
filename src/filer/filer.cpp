// The filer's main loop, its critical-error hook, and RETURN: entering a
// directory or playing the marked songs.
#include "filer/filer.h"

#include <cstring>

#include "config/config.h"
#include "midi_out/player_settings.h"
#include "platform/platform.h"

FilerState filer;

namespace {

bool any_marked() {
    for (const FilerEntry* e = filer_list; e; e = e->next) {
        if (e->kind == ENTRY_MARKED) return true;
    }
    return false;
}

// Plays the play list once, or over and over while filer_repeat is on.
// A pass in which no song could be played at all ends the run even with
// the repeat switch on: nothing would ever read a key again otherwise.
void play_marked_songs() {
    for (;;) {
        bool any_played = false;
        for (const PlayListEntry* p = play_list; p; p = p->next) {
            settings.stopped_by_esc = 0;
            FilerSongResult r = filer.play_song(p->name);
            if (r == FILER_SONG_ESC) return;
            if (r == FILER_SONG_PLAYED) any_played = true;
        }
        if (!settings.filer_repeat || !any_played) return;
    }
}

}  // namespace

void filer_reset() {
    std::memset(&filer, 0, sizeof filer);
}

int on_critical_error(int) {
    filer.critical_error = 1;
    return 0;
}

int enter_or_play() {
    FilerEntry* e = filer.current_entry;
    if (!e) return 0;
    if (e->kind == ENTRY_DIR && std::strcmp(e->name, ".") != 0) {
        char name[FILER_NAME_SIZE];
        std::memcpy(name, e->name, sizeof name);
        free_directory_list();
        dos_chdir(name);
        read_current_dir();
        if (scan_directory() != 0) return -1;
        draw_drive_line();
        draw_file_page();
        return 0;
    }
    // The marks are looked for in the list itself: marked_count wraps at 256.
    if (!any_marked()) {
        if (e->kind == ENTRY_DIR) return 0;
        e->kind = ENTRY_MARKED;
        filer.marked_count = 1;
    }
    release_filer_memory();
    int built = build_play_list();
    free_directory_list();
    if (built != 0) {
        free_play_list();
        return -1;
    }
    play_marked_songs();
    free_play_list();
    reserve_filer_memory();
    if (scan_directory() != 0) return -1;
    draw_filer_frame();
    draw_file_page();
    return 0;
}

int run_filer(FilerPlaySong play_song) {
    filer.play_song = play_song;
    filer.current_entry = nullptr;
    filer.cursor_row = 0;
    filer.marked_count = 0;
    filer.critical_error = 0;
    count_drives();
    read_current_drive();
    read_current_dir();
    filer.fallback_drive = filer.current_drive;
    if (config.midi_dir[0]) go_to_midi_dir();

    int result = 0;
    reserve_filer_memory();
    if (scan_directory() != 0) {
        result = -1;
    } else {
        draw_filer_frame();
        draw_file_page();
    }
    bool leave = false;
    while (result == 0 && !leave) {
        if (filer.critical_error) {
            result = change_drive(filer.fallback_drive);
            filer.critical_error = 0;
            if (result != 0) break;
        }
        uint16_t key = key_bios(KEY_BIOS_POLL);
        if (key != 0) result = filer_key(key, &leave);
    }
    free_directory_list();
    free_play_list();
    release_filer_memory();
    return result == 0 ? 0 : 4;
}
