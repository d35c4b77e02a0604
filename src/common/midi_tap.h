// Where the MIDI interface models hand the bytes they put on a MIDI line.
// The machine connects the tap to its sinks (synth, MIDI port, recording,
// byte log); a device never knows which.
#pragma once

#include <cstdint>

#include "common/time.h"

// The physical MIDI lines of the emulated PC-98.
enum MidiLine : uint8_t {
    MIDI_LINE_MPU98 = 0,   // MPU-PC98 MIDI OUT
    MIDI_LINE_SMPU_A = 1,  // S-MPU MIDI OUT A
    MIDI_LINE_SMPU_B = 2,  // S-MPU MIDI OUT B
    MIDI_LINE_SB16 = 3,    // Sound Blaster 16 MIDI OUT
    MIDI_LINE_SERIAL = 4,  // RS-232C TxD (F5 01 / F5 02 select a module in 32-channel mode)
    MIDI_LINE_COUNT = 5,
};

struct MidiTap {
    void* ctx = nullptr;
    // One byte leaving on line at machine time `at`.
    void (*put)(void* ctx, MidiLine line, uint8_t byte, MachineTime at) = nullptr;
};
