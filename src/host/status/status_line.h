// The host's status line: what a listener needs that the PC-98 screen never
// showed, as one line of text made from the play watch, the song's length
// and where the sound goes.
#pragma once

#include <string>

#include "host/status/play_watch.h"

// The song's length as a run of the same song on the virtual-time machine
// measured it (seconds).
struct SongLength {
    bool known = false;
    double length_s = 0;
    double intro_s = 0;  // before the part that repeats (loops_forever only)
    double pass_s = 0;   // one pass of the part that repeats
    bool loops_forever = false;
    // A song holding more tracks than the player does (a Recomposer 3 file
    // of more than 36): the tracks that play and those the file holds; 0
    // when all of them play.
    int tracks_played = 0;
    int file_tracks = 0;
};

// How long a skipped song stays on the status line.
constexpr MachineTime STATUS_SKIP_SHOWN = 10 * TIME_UNITS_PER_SECOND;

// "PAUSED  1:07 / 3:45  loop 2  3/12 SONG.MID  synth → PulseAudio" at machine time `now`.
std::string status_line_text(const PlayWatch& w, const SongLength& length, const std::string& sound,
                             MachineTime now);
// The first machine time after `now` at which status_line_text gives
// another text by time alone (the next second played, the next loop, the end
// of a skipped song's notice); INT64_MAX when only an event can change it.
MachineTime status_line_next_change(const PlayWatch& w, const SongLength& length, MachineTime now);
// Seconds as m:ss (h:mm:ss from an hour on); negative: "--:--".
std::string status_time(double seconds);
