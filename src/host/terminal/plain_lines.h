// The PC-98 screen's text as lines when the screen is not drawn (a terminal
// too small, or standard output not a terminal): the player places its text
// by moving the cursor, which a stream of text cannot do, so each piece is
// put on the line of its row: a piece on another row, or one further left
// on the same row, starts a new line; each piece is padded out to its
// column with blanks.
#pragma once

#include <cstddef>
#include <string>

struct PlainLines {
    bool open = false;  // text was written since the last line end
    int row = 0;        // where the last piece ended (0-based)
    int column = 0;
};

// What to write before a piece of Shift-JIS text (its bytes as the console
// passed them) that starts at column, row: "", a line end, or blanks; the
// state then follows the piece to its end.
std::string plain_lines_place(PlainLines& s, int column, int row, const char* bytes, size_t length);
// A line end when a line is open (before the program's last words), else "".
std::string plain_lines_end(PlainLines& s);
