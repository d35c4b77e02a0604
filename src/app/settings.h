// The command line's options: each word applied to the player's settings,
// and the usage text.
#pragma once

#include "midi_out/player_settings.h"

// Applies one command-line word: 0 when it was an option (now applied), -1
// when it begins with "-" but is no option, -2 when it is a song argument.
int parse_option(const char* argument);

// Writes the usage text to the console.
void print_usage();
