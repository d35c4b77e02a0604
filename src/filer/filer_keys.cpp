// The filer's keys: cursor, pages, marks, directories and drives.
#include <cstring>

#include "config/config.h"
#include "filer/filer.h"
#include "midi_out/player_settings.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "transfer/keys.h"

namespace {

// The entry top rows above the current one, for redrawing its page.
const FilerEntry* page_top() {
    // The walk back also stops at the first entry of the list, and an empty list gives null, for
    // which draw_list_from only clears the window and redraws the status line.
    const FilerEntry* e = filer.current_entry;
    for (int i = 0; i < filer.cursor_row && e && e->previous; i++) e = e->previous;
    return e;
}

// Makes entry the current one at the top of a fresh page.
void show_page_from(FilerEntry* entry) {
    filer.current_entry = entry;
    filer.cursor_row = 0;
    draw_list_from(entry);
}

// After the current directory changed: the new list on screen.
int show_new_directory() {
    read_current_dir();
    if (scan_directory() != 0) return -1;
    draw_drive_line();
    // Besides drawing, this points current_entry at the new filer_list and zeroes cursor_row and
    // marked_count, which until here still describe the list the caller freed.
    draw_file_page();
    return 0;
}

}  // namespace

// Selecting the drive that is already current changes nothing; the call is made for its return
// value, the number of drives.
void count_drives() { filer.drive_count = dos_set_drive(dos_get_drive()); }

void read_current_drive() { filer.current_drive = dos_get_drive(); }

void read_current_dir() {
    char cwd[64] = "";
    // Drive 0 means the current drive. DOS leaves the drive letter and first backslash out of the
    // path, so they are put in front below; after a failed call the root is shown.
    if (dos_get_cwd(0, cwd) != DOS_OK) cwd[0] = '\0';
    filer.current_dir[0] = static_cast<char>('A' + filer.current_drive);
    filer.current_dir[1] = ':';
    filer.current_dir[2] = '\\';
    std::strncpy(filer.current_dir + 3, cwd, FILER_DIR_SIZE - 4);
    filer.current_dir[FILER_DIR_SIZE - 1] = '\0';
}

int cursor_up() {
    FilerEntry* e = filer.current_entry;
    if (!e || !e->previous) return 0;
    draw_file_entry(e, filer.cursor_row, false);
    if (filer.cursor_row > 0) {
        // There is room above, so only the highlight moves. On the top row the window scrolls down
        // by one line instead, cursor_row stays 0 and the previous entry is drawn on the line that
        // came free.
        filer.cursor_row--;
    } else {
        con_goto(1, 1);
        con_insert_line();
    }
    filer.current_entry = e->previous;
    draw_file_entry(filer.current_entry, filer.cursor_row, true);
    return 0;
}

int cursor_down() {
    FilerEntry* e = filer.current_entry;
    if (!e || !e->next) return 0;
    draw_file_entry(e, filer.cursor_row, false);
    if (filer.cursor_row < FILER_LIST_ROWS - 1) {
        filer.cursor_row++;
    } else {
        // On the last row, deleting the top line moves the others up; cursor_row stays and the
        // next entry fills the bottom line.
        con_goto(1, 1);
        con_delete_line();
    }
    filer.current_entry = e->next;
    draw_file_entry(filer.current_entry, filer.cursor_row, true);
    return 0;
}

int next_page() {
    FilerEntry* e = filer.current_entry;
    // Counts from the cursor to the entry just below the page: on row 5 that is FILER_LIST_ROWS -
    // 5 steps. When the list ends first, e is null and the page stays as it is.
    for (int i = 0; e && i < FILER_LIST_ROWS - filer.cursor_row; i++) e = e->next;
    if (e) show_page_from(e);
    return 0;
}

int previous_page() {
    FilerEntry* e = filer.current_entry;
    // The first loop reaches the entry just above the page, the second goes back far enough to put
    // that entry on the last row. Near the start of the list it stops at the first entry, so the
    // new page may overlap the old one.
    for (int i = 0; e && i < filer.cursor_row + 1; i++) e = e->previous;
    if (!e) return 0;
    for (int i = 0; i < FILER_LIST_ROWS - 1 && e->previous; i++) e = e->previous;
    show_page_from(e);
    return 0;
}

int toggle_mark() {
    FilerEntry* e = filer.current_entry;
    if (!e) return 0;
    if (e->kind == ENTRY_SONG) {
        e->kind = ENTRY_MARKED;
        filer.marked_count++;
    } else if (e->kind == ENTRY_MARKED) {
        e->kind = ENTRY_SONG;
        filer.marked_count--;
    }
    draw_filer_status();
    // Moving on redraws this row in the colour of its new kind. On the last entry no redraw is
    // needed, since the highlight looks the same whether a song is marked or not.
    if (e->next) cursor_down();
    return 0;
}

int mark_all() {
    if (!filer.current_entry) return 0;
    for (FilerEntry* e = filer_list; e; e = e->next) {
        // Directories and songs already marked are passed over, so marked_count stays equal to the
        // number of ENTRY_MARKED entries.
        if (e->kind != ENTRY_SONG) continue;
        e->kind = ENTRY_MARKED;
        filer.marked_count++;
    }
    draw_list_from(page_top());
    return 0;
}

int unmark_all() {
    if (!filer.current_entry) return 0;
    for (FilerEntry* e = filer_list; e; e = e->next) {
        if (e->kind == ENTRY_MARKED) e->kind = ENTRY_SONG;
    }
    filer.marked_count = 0;
    draw_list_from(page_top());
    return 0;
}

int change_drive(uint8_t drive) {
    dos_set_drive(drive);
    free_directory_list();
    // The drive is asked from DOS rather than taken from the argument, so a refused change leaves
    // the real drive here. It must be known before show_new_directory, which builds the path from
    // its letter.
    read_current_drive();
    return show_new_directory();
}

int go_to_parent() {
    size_t n = std::strlen(filer.current_dir);
    // A closing backslash lets one comparison find the root: "A:\" stays as it is and matches,
    // while "A:\SONGS" becomes "A:\SONGS\" and does not. In the root the list is kept; otherwise
    // read_current_dir writes the path anew.
    if (n > 0 && filer.current_dir[n - 1] != '\\' && n + 1 < FILER_DIR_SIZE) {
        filer.current_dir[n] = '\\';
        filer.current_dir[n + 1] = '\0';
    }
    const char* dir = filer.current_dir;
    if (dir[0] && dir[1] == ':') dir += 2;
    if (std::strcmp(dir, "\\") == 0) return 0;
    free_directory_list();
    dos_chdir("..");
    return show_new_directory();
}

void go_to_midi_dir() {
    filer.fallback_drive = filer.current_drive;
    char dir[CONFIG_DIR_SIZE];
    std::strncpy(dir, config.midi_dir, sizeof dir - 1);
    dir[sizeof dir - 1] = '\0';
    if (dir[0] && dir[1] == ':') {
        char letter = dir[0];
        int d = -1;
        if (letter >= 'A' && letter <= 'Z') d = letter - 'A';
        else if (letter >= 'a' && letter <= 'z') d = letter - 'a';
        // Needs drive_count from count_drives. A drive that does not exist leaves drive, directory
        // and path as they were.
        if (d < 0 || d >= filer.drive_count) return;
        // The drive is changed first because a DOS directory change does not switch the current
        // drive.
        dos_set_drive(static_cast<uint8_t>(d));
        read_current_drive();
    }
    // One trailing backslash goes, except the one that names a root ("\",
    // "A:\"), which DOS needs to change to the root.
    size_t n = std::strlen(dir);
    bool root = std::strcmp(dir, "\\") == 0 || (n == 3 && dir[1] == ':' && dir[2] == '\\');
    if (n > 0 && dir[n - 1] == '\\' && !root) dir[n - 1] = '\0';
    if (dir[0]) dos_chdir(dir);
    read_current_dir();
}

int filer_key(uint16_t key, bool* leave) {
    const uint8_t scan = key_scan(key);
    const uint8_t ch = key_char(key);
    // Keys known by scan code are handled first; the rest fall through to the character tests. The
    // result is that of the action called, and *leave is written only for ESC.
    switch (scan) {
    case SCAN_BS: return go_to_parent();
    case SCAN_ROLL_UP: return next_page();
    case SCAN_ROLL_DOWN: return previous_page();
    case SCAN_INS:
        settings.filer_repeat = 1;
        draw_filer_status();
        return 0;
    case SCAN_DEL:
        settings.filer_repeat = 0;
        draw_filer_status();
        return 0;
    case SCAN_UP: return cursor_up();
    case SCAN_DOWN: return cursor_down();
    case SCAN_HOME_CLR: return filer.marked_count > 0 ? unmark_all() : mark_all();
    default: break;
    }
    if (ch == CHAR_RETURN) return enter_or_play();
    if (ch == CHAR_ESC) {
        *leave = true;
        return 0;
    }
    if (ch == CHAR_SPACE) return toggle_mark();
    int d = -1;
    if (ch >= 'A' && ch <= 'Z') d = ch - 'A';
    else if (ch >= 'a' && ch <= 'z') d = ch - 'a';
    // Both 'C' and 'c' give drive 2. The letter of the current drive does nothing, so its list and
    // marks are kept.
    if (d >= 0 && d < filer.drive_count && d != filer.current_drive) {
        filer.fallback_drive = filer.current_drive;
        return change_drive(static_cast<uint8_t>(d));
    }
    return 0;
}
