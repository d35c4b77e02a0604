// Taking over and giving back the screen and the STOP key: graphics behind
// the text in the player's colours, function-key row and cursor hidden,
// vector 06h pointed at a handler that does nothing.
#pragma once

#include "platform/platform.h"

// Vector 06h as hook_stop_key last found it.
extern InterruptHandler saved_stop_vector;

// Graphics on with the built-in colours; function-key row and cursor hidden.
void console_setup();
// Palette entries 0-6 from the configuration's PALETTE1-PALETTE7, shown.
void apply_palette();
// Graphics off, full-screen window, function-key row shown, screen cleared,
// cursor shown.
void console_restore();
// Saves vector 06h and installs stop_key_handler, with interrupts disabled.
void hook_stop_key();
// Puts the saved vector 06h back, with interrupts disabled.
void unhook_stop_key();
// The STOP key's interrupt handler while the player runs: does nothing.
void stop_key_handler();
