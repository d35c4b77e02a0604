// The sim machine's screen for tests and pictures: the 80 x 25 text screen
// as UTF-8 text, its attributes, and a 640 x 400 PNG of text over graphics.
#pragma once

#include <cstdint>
#include <string>

class Machine;

// The text screen as 25 lines of UTF-8, each ended by '\n', blanks at the
// end of a line trimmed; a double-byte character appears once, cells whose
// attribute is not "shown" as blanks, bytes without a glyph as substitutes.
std::string sim_screen_text(const Machine& machine);

// One row (1-25) as in sim_screen_text, without its line end.
std::string sim_screen_line(const Machine& machine, int row);

// The text of length cells from (column, row), 1-based, blanks kept; a
// double-byte character counts two cells.
std::string sim_screen_text_at(const Machine& machine, int column, int row, int length);

// The attribute byte of cell (column, row), 1-based.
uint8_t sim_screen_attribute(const Machine& machine, int column, int row);

// The colours of the text screen as 25 lines of 80 characters and '\n': per
// cell the colour number (0 black, 1 blue, 2 green, 3 cyan, 4 red,
// 5 magenta, 6 yellow, 7 white) as a digit, or as the letter of
// "kbgcrmyw" when the cell is reversed.
std::string sim_screen_attributes(const Machine& machine);

// Writes a 640 x 400 PNG of the screen: the graphics plane in its palette
// colours with the text drawn over it in GNU Unifont (boxes where the font
// is missing). False when the file could not be written.
bool sim_screen_png(const Machine& machine, const std::string& path);
