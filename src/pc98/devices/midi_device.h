// What the machine is fitted with for MIDI: which interface cards are
// present, where their ports sit, and test knobs that make a card slow or
// stalled. Kept apart from the cards' state so that a power-on reset keeps it.
#pragma once

#include <cstdint>

#include "common/time.h"

struct MidiDeviceConfig {
    bool present = true;           // absent: its ports read 0xFF like an empty bus
    uint16_t base = 0;             // first port; meaning per card (see MidiDeviceSetup)
    MachineTime busy_per_byte = 0;  // not ready for this long after each byte or word
    bool stalled = false;          // never ready, never answers
};

struct MidiDeviceSetup {
    MidiDeviceConfig smpu{true, 0xE0D0};   // base = compatible data port; native words at +4..+0xA
    MidiDeviceConfig mpu98{true, 0xE0D0};  // base = data port; status/command at +2
    MidiDeviceConfig sb16{true, 0x20D2};   // base; reset +0x600, data +0xA00, write +0xC00, status +0xE00
    MidiDeviceConfig serial{true, 0x30};   // the built-in 8251; its ports are fixed
    bool serial_cs_active = true;          // CS line of the serial port (port 0x33 bit 6 clear)
    MachineTime serial_cs_active_from = 0;  // the CS line reads inactive before this machine time
    bool smpu_start_stuck = false;         // the S-MPU never finishes its native start
};
