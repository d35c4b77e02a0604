// What each Recomposer command does when a track reads it: notes, user and
// track exclusives, the Roland parameter template, bank and program,
// channel and tempo changes, and the channel messages.
#pragma once

#include <cstdint>

#include "engine/rcp_tick.h"

// True when the command carries a step time (notes, exclusives, Roland, E2,
// E5-E7, EA-EE); flow control and unknown commands take none.
bool rcp_command_has_step(uint8_t command);
// Runs the event at the track's event_index; returns what
// rcp_end_of_track returned for an end-of-track event (-1: stop the tick),
// else 0.
int rcp_run_event(uint8_t track, const RcpEventView& event);

// User exclusive definition d (0-7) with values v1, v2.
void rcp_user_exclusive(uint8_t track, uint8_t d, uint8_t v1, uint8_t v2);
// Track exclusive from the 0xF7 events after the one at event_index: two
// data bytes each (bytes 2, 3) in a 4-byte track, five (bytes 1-5) in a
// 6-byte track.
void rcp_track_exclusive(uint8_t track, uint8_t v1, uint8_t v2);
// Template bytes 5, 6 (address high, middle).
void rcp_roland_base(uint8_t track, uint8_t high, uint8_t middle);
// Template bytes 7, 8 and the checksum; sends the template.
void rcp_roland_param(uint8_t track, uint8_t low, uint8_t data);
// Template bytes 2, 3 (device, model).
void rcp_roland_device(uint8_t track, uint8_t device, uint8_t model);
// Bank select (unless -B) then program change.
void rcp_bank_program(uint8_t track, uint8_t program, uint8_t bank);
// Channel (v - 1) & 15 and, with two ports, port B when bit 4 of v - 1 is set.
void rcp_channel_change(uint8_t track, uint8_t v);
// Timer to ratio r of the song tempo (64 = 100 %) and the tempo shown.
void rcp_tempo_change(uint16_t ratio);
// A channel message of type (0xA0-0xE0) with one or two data bytes.
void rcp_channel_message(uint8_t track, uint8_t type, uint8_t d1, uint8_t d2, int data_bytes);
