// quelp-render [player options] SONG --out FILE: the player on the
// virtual-time machine, as fast as the CPU allows, with every MIDI line
// written to FILE (.mid SMF recording, .log byte log, .wav rendered synth).
#pragma once

#include <string>
#include <vector>

// What the render's own arguments chose; the rest are the player's words.
struct RenderPlayArgs {
    std::string out;                 // output file
    double seconds = 0;              // > 0: ESC is pressed at this virtual time
    bool quiet = false;              // no progress line
    std::vector<std::string> words;  // player options and the song, in order
};

// Virtual seconds after which a render without --seconds is stopped, so a
// song that repeats for ever still ends.
constexpr double RENDER_DEFAULT_LIMIT_SECONDS = 3'600;

// Splits argv (argv[0] the program) into the render's arguments and the
// player's words: 0, or 1 with a message on stderr when they do not make a run.
int render_parse_play_args(int argc, char** argv, RenderPlayArgs* args);

// Runs a render; the player's exit code (0 also when --seconds stopped the
// song), or 1 when the output cannot be written.
int render_play_main(int argc, char** argv);
