// The message sets that bring the sound modules to a known state: GM, MT-32
// style and GS resets before a song, and the sound-off set at stop and pause.
// All go out with midi_port_send to port A, then to port B when dual_port is 2.
#pragma once

#include <cstdint>

// GM System On: F0 7E 7F 09 01 F7.
void send_gm_on();
// MT-32 style reset: F0 41 10 16 12 7F 00 00 00 01 F7.
void send_mt32_reset();
// GS reset: F0 41 10 42 12 40 00 7F 00, checksum 0x41, F7.
void send_gs_reset();
// The GS reset to port (0 A, 1 B) alone.
void send_gs_reset_port(uint8_t port);
// Sustain, sostenuto, all notes and all sound off on all 16 channels of each
// port in use (192 bytes per port); then last_status = 0.
void midi_sound_off();

// Roland checksum of data bytes: (0 - sum) & 0x7F.
uint8_t roland_checksum(const uint8_t* bytes, int count);
