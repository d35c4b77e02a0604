// quelp-render SONG... --out-dir DIR: each song rendered to DIR/NAME.EXT in
// a process of its own, up to -j at once, with one progress line for all.
#pragma once

#include <string>
#include <vector>

struct RenderPlayArgs;

// The exit code of a batch whose songs did not all render (each was told).
constexpr int RENDER_EXIT_SOME_FAILED = 11;

// The output file of each song in DIR: its name without the extension, then
// .ext; a name that another song of the run already has (letter case
// aside) gets "-2", "-3", ... before the extension.
std::vector<std::string> render_batch_outputs(const std::vector<std::string>& songs, const std::string& dir,
                                              const std::string& ext);

// Renders every song of args into args.out_dir: 0 when every song rendered;
// for one song its own code; else RENDER_EXIT_SOME_FAILED (1 when the
// folder cannot be made).
int render_batch(const RenderPlayArgs& args);

// Runs `one(i)` for each i below count, each in a child process of its own,
// one after the other, its output on the program's own streams (with
// one_line, its standard output joined into one line): the first non-zero
// code of them, 0 when all returned 0.
int render_each_in_child(size_t count, int (*one)(void* ctx, size_t i), void* ctx, bool one_line);
