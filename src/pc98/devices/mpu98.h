// Roland MPU-401 compatible interface (MPU-PC98, and the S-MPU's compatible
// ports): a data port and a status/command port. Status bit 6 set = cannot
// accept a byte, bit 7 clear = a byte waits to be read. Commands 0xFF
// (reset) and 0x3F (UART mode) are acknowledged with 0xFE, as is any other
// command outside UART mode; in UART mode data bytes go out on the MIDI line
// and only the reset is taken, unacknowledged.
#pragma once

#include <cstdint>

#include "common/midi_tap.h"
#include "common/time.h"
#include "pc98/devices/midi_device.h"

constexpr uint8_t MPU401_ACK = 0xFE;

struct Mpu401 {
    bool uart;              // UART mode: data bytes are MIDI bytes
    // Wiring, set by the reset: the card's setup and where its MIDI OUT goes.
    const MidiDeviceConfig* cfg;
    const MidiTap* tap;
    MidiLine line;
    // internal:
    uint8_t input[8];       // bytes waiting for the host (acknowledges)
    uint8_t input_count;
    MachineTime busy_until;  // the last data byte is still being taken
};

// Power-on state: intelligent mode, nothing waiting; the card keeps cfg and
// sends its UART data on `line` through tap (both outlive the card).
void mpu401_reset(Mpu401& mpu, const MidiDeviceConfig* cfg, const MidiTap* tap, MidiLine line);
// Reads the data port (offset 0) or the status port (offset 2).
uint8_t mpu401_read(Mpu401& mpu, uint16_t offset, MachineTime now);
// Writes a data byte (offset 0, sent on the card's line in UART mode) or a command (offset 2).
void mpu401_write(Mpu401& mpu, uint16_t offset, uint8_t value, MachineTime now);
