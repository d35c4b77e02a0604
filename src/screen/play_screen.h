// The play screen: the song's header values on the left, the track list on
// the right, file name and type at the bottom left and the player's options
// and MIDI interfaces at the bottom right, with the operations that redraw
// single values while the song plays.
#pragma once

#include <cstdint>

// Which panel covers the track area and which track page is listed.
struct ScreenState {
    uint8_t track_page;        // 0: tracks 1-18 listed; 1: tracks 19-36
    uint8_t command_page;      // 0: command list hidden; 1-3: its plain, SHIFT, CTRL page shown
    uint8_t command_selected;  // highlighted line 0-9 of the command list
    uint8_t selected_list;     // 0: selected-file list hidden; 1: shown with 42 names; 2: shown to its end
};

extern ScreenState screen_state;

// Draws the whole screen for the loaded song whose file is path; sets
// track_page, command_page and selected_list to 0 and leaves the
// full-screen window and attribute 7.
void draw_play_screen(const char* path);

// Redraw one value in place, in the current attribute: the tempo (beats per
// minute) at (12, 6), the key name at (12, 8), the beat at (12, 9).
void show_tempo();
void show_key();
void show_beat();

// Redraws the CH column (column 34) of track t (0-based) on the visible
// page: "--" for channel 255, else the channel 1-16; nothing for a track
// not on that page.
void show_track_channel(int t);

// Redraws the status area at the bottom right: the -R, -N, -B options, the
// filer's repeat switch in filer mode and the MIDI interfaces; attribute 7 after.
void show_status_line();

// The current channel of track t of the loaded song as the engine keeps it:
// 0-15, or 255 while off or not yet known.
uint8_t track_current_channel(int t);
