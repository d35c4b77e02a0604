// Where a render writes: a temporary file beside the output (or in the
// temporary folder for standard output and devices), moved into place or
// copied out only when the whole render succeeded, so a failed render
// leaves no file behind.
#pragma once

#include <string>

struct RenderOutput {
    std::string target;     // the file the user named, or "-"
    std::string temp;       // what the sinks write
    bool copy_out = false;  // the target is standard output or not a regular file: copy, don't rename
};

// Creates the temporary file for out; false with a message on stderr when it
// cannot be made. A termination signal from then on removes it.
bool render_output_begin(RenderOutput& o, const std::string& out, const std::string& kind);
// Puts the finished temporary file in place: false with a message on stderr
// (and the temporary file removed) when that fails.
bool render_output_commit(RenderOutput& o);
// Removes the temporary file.
void render_output_discard(RenderOutput& o);
