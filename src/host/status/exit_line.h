// The one English line `quelp` writes on standard error when it ends with an
// error code, after the terminal is given back: what happened, and the file
// it happened to, from what the play watch saw the player open.
#pragma once

#include <string>

#include "host/status/play_watch.h"

// "quelp: SONGS\X.MID: file not found"; "" for codes that need no line (0,
// and 10 when ESC stopped the song).
std::string host_exit_line(const PlayWatch& w, int code);
