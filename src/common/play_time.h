// A place in a song as a user writes it: seconds ("75", "75.5") or minutes
// and seconds ("1:15", "1:02:03").
#pragma once

#include <string>

// The seconds text stands for; -1 for anything else.
double parse_play_time(const std::string& text);
