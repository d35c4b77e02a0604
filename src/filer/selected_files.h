// The list of the play list's songs that the play screen shows over its
// track list while songs from the filer play.
#pragma once

#include "filer/filer_list.h"

constexpr int SELECTED_FILES_PER_PAGE = 42;  // three columns of 14 names

// The play-list entry after the last name shown, or null; cleared when the
// play list is freed.
extern const PlayListEntry* selected_files_next;

// Shows up to 42 play-list names in the window (33, 6, 80, 23), the one equal
// to playing in yellow, from the first entry when restart is 1, else from
// where the last call stopped: 0 when all 42 places were filled, -1 when the
// list ended on this page. Leaves the full-screen window and attribute 7.
int show_selected_files(int restart, const char* playing);
