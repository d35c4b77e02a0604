// The built-in synth's preloading, wired to the run: each song the player
// loads (and the song named on the command line, at once) has the samples
// of its programs loaded before it plays, asked of quelp-render beside the
// quelp program with the run's options.
#pragma once

#include <string>
#include <vector>

struct Machine;
struct SinkRouter;

// words: the command line after the program name, as the user gave it;
// program: the quelp program's host path. Nothing happens when no line
// goes to the synth or it has no sound device.
void host_preload_install(Machine& m, SinkRouter& r, const std::vector<std::string>& words, const std::string& program);
