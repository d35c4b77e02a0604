// The player's calls as the machine answers them, each given the machine
// to answer: what platform.h forwards to where a call is more than reading
// or setting a field. Port accesses lock the bus and let time pass after;
// the timer's vector and mask, and file opens, moves to the end and closes,
// are told to the machine's observer.
#pragma once

#include <cstdint>

#include "pc98/pc98_types.h"

class Machine;

uint8_t machine_in8(Machine& m, uint16_t port);
void machine_out8(Machine& m, uint16_t port, uint8_t value);
uint16_t machine_in16(Machine& m, uint16_t port);
void machine_out16(Machine& m, uint16_t port, uint16_t value);
void machine_set_vector(Machine& m, uint8_t number, InterruptHandler handler);

// The cursor's place and whether it shows (a change counts as a screen write).
void machine_set_cursor(Machine& m, int column, int row, bool visible);
void machine_show_function_row(Machine& m, bool shown);

// The graphics kit: display on with its default palette, off, a palette shown.
void machine_gfx_start(Machine& m);
void machine_gfx_end(Machine& m);
void machine_gfx_show_palette(Machine& m, const DisplayPalette& palette);

int machine_dos_open(Machine& m, const char* path, uint16_t* handle);
int machine_dos_seek(Machine& m, uint16_t handle, int32_t offset, int whence, uint32_t* position);
int machine_dos_close(Machine& m, uint16_t handle);

// The far heap: a block of size bytes (null past the machine's limit or
// when memory ran out), and a block given back (a block of another machine
// ends the program).
void* machine_far_alloc(Machine& m, uint32_t size);
void machine_far_free(Machine& m, void* block);
