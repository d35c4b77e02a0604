// The song's length for the status line, measured off the player's path:
// `quelp-render --info --json SONG` (beside the quelp program) runs the song
// once on the virtual-time machine in a child process; its answer is read
// without waiting, and until it comes (or when there is none) the length is
// unknown.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "host/status/status_line.h"

struct LengthProbe {
    std::string render;  // the quelp-render program; empty: none beside quelp
    // The player's options of this run that change how a song plays (the
    // serial line's rate and mode, the interfaces), given to quelp-render too.
    std::vector<std::string> options;
    // internal:
    std::map<std::string, SongLength> known;  // by host path of the song
    std::string asking;                       // host path the child measures
    pid_t child = -1;
    int fd = -1;
    std::string answer;
    int64_t started_ms = 0;
};

// Reads the length keys of quelp-render's --info --json answer (length_s,
// intro_s, pass_s, loops_forever), and the tracks that play of a song that
// holds more than the player (tracks_left_out, track_count,
// file_track_count); false when the answer has no length.
bool song_length_parse(const std::string& json, SongLength& out);
// The length of the song at host path `song`: known when measured; starts a
// measurement when none runs for it, and collects a finished one. Never waits.
SongLength length_probe_get(LengthProbe& p, const std::string& song);
// Ends a measurement still running.
void length_probe_stop(LengthProbe& p);
