// How the PC-98 shows its text screen over the graphics plane, for the
// renderers: the digital colours of attribute bytes, the palette colour
// behind a cell, and which character a cell shows.
#pragma once

#include <cstdint>
#include <string>

class Machine;

// The digital colour of an attribute byte (bits 5-7 blue, red, green) as
// 0xRRGGBB.
uint32_t text_attribute_rgb(uint8_t attribute);

// The palette colour of the graphics plane behind cell (column, row), 0-based,
// as 0xRRGGBB: the palette index most of the cell's 8 x 16 pixels hold (cells
// 2 wide: 16 x 16); black while the graphics display is off.
uint32_t text_background_rgb(const Machine& machine, int column, int row, int cells = 1);

// The palette colour of one pixel as 0xRRGGBB (black with graphics off).
uint32_t text_pixel_rgb(const Machine& machine, int x, int y);

// What cell (column, row) shows: 0 when it is the right half of a
// double-byte character (drawn with its left half), else the cells the
// character takes (1 or 2) with its code; a half whose partner is gone
// shows as a blank.
int text_cell_glyph(const Machine& machine, int column, int row, uint16_t* code);
