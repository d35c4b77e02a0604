// Several songs on quelp's command line: the player runs once for each, as
// a batch file would run it, with the options given and one song, while
// the machine, its sinks and the terminal stay as they are. The list's
// order, --shuffle, --repeat (or -R), the previous-song key and the songs
// that cannot be played are the host's.
#pragma once

#include <string>

class HostMachine;
struct HostCommandLine;

// Plays line's songs; the run's exit code: 10 when ESC ended it, the code
// of a run that failed as a whole (a bad option 1, no interface 9, the
// configuration's codes), else the code of the first song that could not
// be played (2 not found, 3 unreadable, 4 out of memory, 5 not a song) or
// 0. program: the player's DOS path; exe: the quelp program's host path.
int host_play_list(HostMachine& m, const HostCommandLine& line, int (*player_main)(int, char**),
                   const std::string& program, const std::string& exe);

// A song run that failed is skipped: the codes 2 to 5.
bool song_run_skips(int code);
// Why a song was skipped, for code 2 to 5.
const char* song_run_skip_reason(int code);
