/*
 * Draws the play list one page per call, keeping its place in selected_files_next, which moves on
 * with each name drawn. Both ways out go through finish, so the caller gets the full-screen window
 * back.
 */
#include "filer/selected_files.h"

#include <cstring>

#include "platform/console.h"

const PlayListEntry* selected_files_next = nullptr;

namespace {

constexpr int NAMES_PER_COLUMN = 14;

const char* const stars = "************************************************";  // 48

void finish() {
    con_attr(7);
    con_window(1, 1, 80, 25);
}

}  // namespace

int show_selected_files(int restart, const char* playing) {
    if (restart == 1) selected_files_next = play_list;
    con_window(33, 6, 80, 23);
    con_clear();
    con_attr(7);
    con_goto(1, 1);
    con_puts(stars);
    con_goto(1, 2);
    // "**              選択ファイル一覧              **"
    con_puts("**              \x91\x49\x91\xF0\x83\x74\x83\x40\x83\x43\x83\x8B\x88\xEA\x97\x97              **");
    con_goto(1, 3);
    con_puts(stars);
    for (int n = 0; n < SELECTED_FILES_PER_PAGE; n++) {
        const PlayListEntry* p = selected_files_next;
        // A list of exactly 42 names returns 0 the first time; the next call shows an empty page
        // and returns -1.
        if (!p) {
            finish();
            return -1;
        }
        // Names run down each column: n = 15 gives column 1, row 6, with the name at 19 and its
        // extension at 27.
        int column = n / NAMES_PER_COLUMN;
        int row = 5 + n % NAMES_PER_COLUMN;
        con_attr(playing && std::strcmp(p->name, playing) == 0 ? 6 : 7);
        const char* dot = std::strchr(p->name, '.');
        size_t base = dot ? static_cast<size_t>(dot - p->name) : std::strlen(p->name);
        con_goto(3 + 16 * column, row);
        for (size_t i = 0; i < base; i++) con_putch(static_cast<uint8_t>(p->name[i]));
        if (dot) {
            con_goto(11 + 16 * column, row);
            con_puts(dot);
        }
        selected_files_next = p->next;
    }
    finish();
    return 0;
}
