// The Recomposer commands that change the order a track's events are read
// in: loop start and end, same-measure references and measure ends. Each
// acts only on the track's event_index and its loop and reference fields;
// a jump sets event_index to one less than the event to read next.
#pragma once

#include <cstdint>

#include "engine/rcp_tick.h"

// Where each track's chains of same-measure references end, per event index
// (a chain looks up only indices below its track's event count, at most
// RCP_MAX_EVENTS).
constexpr uint32_t RCP_CHAIN_INDICES = RCP_MAX_EVENTS;
extern uint16_t g_chain_end[RCP_MAX_TRACKS][RCP_CHAIN_INDICES];

// Clears the loop, reference and armed-return state of a track.
void rcp_reset_loops(RcpTrackState& s);
// Forgets where track's chains of references end: before a song plays.
void rcp_reset_references(uint8_t track);
// Loop start (0xF9): opens a loop level (at most 10).
void rcp_loop_start(uint8_t track);
// Loop end (0xF8, count in the step field, 0 = 256): jumps back or closes the level.
void rcp_loop_end(uint8_t track);
// Same measure (0xFC): plays the measure at the offset in bytes 2, 3 (in a
// 6-byte event, at the event index + 0x30 in value 1).
void rcp_same_measure(uint8_t track);
// Measure end (0xFD): leaves a referenced measure.
void rcp_measure_end(uint8_t track);
