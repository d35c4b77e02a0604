// Port decode of the MIDI interface cards, for the bus: the S-MPU answers
// first where it shares ports with the MPU-PC98 (both default to 0xE0D0),
// then the MPU-PC98, then the SB16. Ports of an absent card read 0xFF.
#pragma once

#include <cstdint>

#include "common/time.h"

struct Pc98Bus;

// Power-on state of every card; the setup is kept.
void midi_devices_reset(Pc98Bus& bus);
// An access of a card's port: true when a card's port (present or not) was
// addressed, with *value read.
bool midi_devices_in8(Pc98Bus& bus, uint16_t port, MachineTime now, uint8_t* value);
bool midi_devices_out8(Pc98Bus& bus, uint16_t port, uint8_t value, MachineTime now);
bool midi_devices_in16(Pc98Bus& bus, uint16_t port, MachineTime now, uint16_t* value);
bool midi_devices_out16(Pc98Bus& bus, uint16_t port, uint16_t value, MachineTime now);
