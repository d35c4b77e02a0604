// Roland S-MPU: MPU-401 compatible 8-bit ports at base + 0 and + 2, and a
// native interface of 16-bit ports: message words at base + 4, a word used
// while starting at base + 6, a strobe at base + 8 and the status word at
// base + 0xA (bit 3 busy; bits 0-2 and 5-8 the start handshake; bits 9-13
// a latch that reads back what was written). After the start word 0xED00
// the native interface turns message words back into the MIDI bytes of its
// two outputs, A and B.
#pragma once

#include <cstdint>

#include "common/midi_tap.h"
#include "common/time.h"
#include "pc98/devices/midi_device.h"
#include "pc98/devices/mpu98.h"

// Offsets from the base of the native ports.
constexpr uint16_t SMPU_NATIVE_DATA = 4;
constexpr uint16_t SMPU_NATIVE_WORD = 6;
constexpr uint16_t SMPU_NATIVE_STROBE = 8;
constexpr uint16_t SMPU_NATIVE_STATUS = 0xA;

struct Smpu {
    Mpu401 compat;          // the compatible ports; UART data goes to line A
    bool native;            // the native start word has been taken
    uint16_t handshake;     // status bits 0-2 and 5-8 of the native start
    uint8_t latch;          // status bits 9-13
    uint16_t data_word;     // last word written to base + 4
    // Sees every word strobed on the native interface (the machine or a test
    // sets it; a reset keeps it).
    void (*on_word)(void* ctx, uint16_t word, MachineTime at);
    void* word_ctx;
    // Wiring, set by the reset: the machine's card setup and where the outputs go.
    const MidiDeviceSetup* setup;
    const MidiTap* tap;
    // internal:
    MachineTime busy_until;  // the last word is still being taken
    MidiLine line;           // output of the message being decoded
    uint8_t data_bytes;      // data bytes per message of the running status (0: none)
    bool exclusive;          // inside F0 ... F7
};

// Power-on state: compatible mode, native interface idle; wired to the
// machine's card setup and to tap (both outlive the card).
void smpu_reset(Smpu& smpu, const MidiDeviceSetup* setup, const MidiTap* tap);
// 8-bit access of a compatible port (offset 0 data, 2 status/command).
uint8_t smpu_read8(Smpu& smpu, uint16_t offset, MachineTime now);
void smpu_write8(Smpu& smpu, uint16_t offset, uint8_t value, MachineTime now);
// 16-bit access of a native port (offset 4, 6, 8 or 0xA).
uint16_t smpu_read16(Smpu& smpu, uint16_t offset, MachineTime now);
void smpu_write16(Smpu& smpu, uint16_t offset, uint16_t value, MachineTime now);
