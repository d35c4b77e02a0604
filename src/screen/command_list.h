// The user command list: over the track list, the function keys of one
// modifier page (plain, SHIFT, CTRL) with their configured comments and a
// highlight the user moves to pick the command to run.
#pragma once

#include <cstdint>

// Pages of the list (command_page is the page + 1 while it is shown, 0
// while hidden).
constexpr int COMMAND_PAGE_PLAIN = 0;
constexpr int COMMAND_PAGE_SHIFT = 1;
constexpr int COMMAND_PAGE_CTRL = 2;
constexpr int COMMAND_PAGE_COUNT = 3;
constexpr int COMMAND_LINES = 10;  // lines of a page, f1-f10

// Highlight directions.
constexpr int COMMAND_DOWN = 1;
constexpr int COMMAND_UP = -1;

// Blanks the side panel (columns 33-80, rows 6-23); full-screen window after.
void clear_side_panel();

// Draws page (0-2) in the side panel with line (0-9) highlighted and sets
// command_selected to line; the caller sets command_page to page + 1.
void show_command_page(int page, int line, uint8_t& command_selected);

// Moves the highlight of the page command_page - 1 one line in direction;
// nothing at the top going up or at the bottom going down.
void move_command_highlight(uint8_t command_page, int direction, uint8_t& command_selected);

// ROLL UP (COMMAND_DOWN: plain, SHIFT, CTRL, plain) or ROLL DOWN
// (COMMAND_UP: the other way) while the list is shown: the next or previous
// page drawn with line 0 highlighted.
void turn_command_page(uint8_t& command_page, uint8_t& command_selected, int direction);

// The arrow keys while the list is shown: past line 9 going down the next
// page from line 0, past line 0 going up the previous page from line 9,
// else the highlight moves one line.
void step_command_highlight(uint8_t& command_page, uint8_t& command_selected, int direction);
