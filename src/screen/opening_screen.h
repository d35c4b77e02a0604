// The opening box with the player's name and version, shown while the
// configuration is read and the MIDI interfaces are found.
#pragma once

// Draws the opening screen; leaves the full-screen window and attribute 7.
void show_opening_screen();
