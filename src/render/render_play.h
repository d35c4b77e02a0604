// quelp-render [player options] SONG --out FILE: the player on the
// virtual-time machine, as fast as the CPU allows, with every MIDI line
// written to FILE (.mid SMF recording, .log byte log, .wav/.flac/.ogg
// rendered synth, .png/.txt play screen).
#pragma once

// Virtual seconds after which a render that neither ends nor loops is
// stopped, so a song that never ends still does.
constexpr double RENDER_DEFAULT_LIMIT_SECONDS = 3'600;
// A song that loops forever: passes played and the fade after them.
constexpr int RENDER_DEFAULT_LOOPS = 2;
constexpr double RENDER_DEFAULT_FADE_SECONDS = 5;

struct RenderPlayArgs;

// Renders the one song of args to args.out; the exit code as
// render_play_main's.
int render_song(const RenderPlayArgs& args);

// Runs a render (one song to --out, or songs to --out-dir); the player's exit code (0 also when --seconds or the loops
// ended the song), or 1 for bad arguments or an output that cannot be
// written.
int render_play_main(int argc, char** argv);
