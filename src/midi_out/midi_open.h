// Binding output ports A and B to interfaces at start-up: the options'
// interfaces opened, or the machine probed in a fixed order; and the
// interfaces put back to a neutral state at exit.
#pragma once

#include <cstdint>

// Opens the interfaces the settings name, or probes when interface_count is
// 0 (updating the settings): 0 ready, 9 an interface is missing or cannot be
// opened.
int midi_open_interfaces();
// Resets the S-MPU and MPU-PC98 and takes the SB16 out of MIDI mode,
// whatever was in use; called on every exit.
void midi_close_interfaces();

// S-MPU probe, compatible handshake and native start: 1 found and in native
// mode, 0 not found. Reads "SMPU".
int smpu_detect();
// MPU-PC98 reset: 0 acknowledged, 2 not found. Reads "MPU".
int mpu98_detect();
// MPU-PC98 to UART mode and its queue: 0 ready, -1 no acknowledge, -2 no memory.
int mpu98_open();
// flag 1: SB16 reset, MIDI UART mode and queue: 1 ready, 0 not found or no
// memory. flag 0: SB16 reset and out of MIDI mode, queue released: 1.
int sb16_open(int flag);
// 8251 and 8253 counter 2 set for the serial MIDI rate, queue: 0 ready, -1 no memory.
int rs232c_open();
// 1 when the serial CS line is active (system port 0x33 bit 6 clear).
int rs232c_cs_active();

// Byte after the first 'A' or 'a' of an environment value, read as two hex
// digits (other characters count 0): 0 and *out set, or -1 when there is no
// such letter or fewer than two characters follow.
int env_port_byte(const char* value, uint8_t* out);
