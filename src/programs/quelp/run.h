// Runs quelp: builds the real-time machine from the QUELP_ environment, its
// MIDI lines to the sinks the variables name, installs it, hands the DOS
// argument list to player_main and exits with its result.
#pragma once

int quelp_run(int argc, char** argv, int (*player_main)(int, char**));
