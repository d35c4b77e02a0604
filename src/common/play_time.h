// A place in a song as a user writes it: seconds ("75", "75.5") or minutes
// and seconds ("1:15", "1:02:03"); and whole seconds as a clock shows them.
#pragma once

#include <string>

// The seconds text stands for; -1 for anything else.
double parse_play_time(const std::string& text);
// Whole seconds as m:ss, or h:mm:ss from an hour on.
std::string play_time_text(long seconds);
