// The MIDI cards of the host machine from its environment: QUELP_SMPU,
// QUELP_MPU and QUELP_SB16 ("on" or "off", default on) say which cards are
// fitted; SMPU, MPU and BLASTER move them to the ports the player will look
// at, read the way the player reads them.
#pragma once

#include <cstdint>

struct Pc98Bus;

// Sets bus.midi_setup from the variables getenv returns (null: not set).
// The serial port is always fitted; its CS line is left as it is.
void devices_configure_from_environment(Pc98Bus& bus, const char* (*getenv)(const char*));

// Byte after the first 'A' or 'a' of a port variable's value as two hex
// digits (other characters count 0): true and *out set, false when the
// letter is missing or fewer than two characters follow.
bool devices_env_port_byte(const char* value, uint8_t* out);
