// Creative Sound Blaster 16 DSP, on the PC-98 port mapping (base 0x20D2):
// reset at base + 0x600, read data at + 0xA00, write command/data and write
// status (bit 7 set = busy) at + 0xC00, read status (bit 7 set = byte
// waiting) at + 0xE00. A reset pulse is answered with 0xAA; command 0x34
// enters MIDI UART mode, in which every written byte goes to the MIDI line
// until the next reset.
#pragma once

#include <cstdint>

#include "common/midi_tap.h"
#include "common/time.h"
#include "pc98/devices/midi_device.h"

constexpr uint16_t SB16_RESET = 0x600;
constexpr uint16_t SB16_READ_DATA = 0xA00;
constexpr uint16_t SB16_WRITE = 0xC00;
constexpr uint16_t SB16_READ_STATUS = 0xE00;

// Time from the end of a reset pulse to the 0xAA answer.
constexpr MachineTime SB16_RESET_ANSWER_TIME = 100 * TIME_UNITS_PER_US;

struct Sb16 {
    bool midi_uart;          // MIDI UART mode
    bool in_reset;           // 1 was written to the reset port
    // Wiring, set by the reset: the card's setup and where its MIDI OUT goes.
    const MidiDeviceConfig* cfg;
    const MidiTap* tap;
    // internal:
    bool answer_waiting;     // 0xAA is ready from answer_at on
    MachineTime answer_at;
    MachineTime busy_until;  // the last byte is still being taken
};

// Power-on state, wired to its setup and its MIDI OUT (both outlive the card).
void sb16_reset(Sb16& sb, const MidiDeviceConfig* cfg, const MidiTap* tap);
// Reads the port at offset from the base (read data, write status, read status).
uint8_t sb16_read(Sb16& sb, uint16_t offset, MachineTime now);
// Writes the port at offset from the base (reset, command/data).
void sb16_write(Sb16& sb, uint16_t offset, uint8_t value, MachineTime now);
