// The PC-98's I/O bus: every device model behind its ports, decoded in one
// place. Both machines own one Pc98Bus and reach it only through these calls,
// passing the machine time of each access.
#pragma once

#include <cstdint>

#include "common/midi_tap.h"
#include "common/time.h"
#include "pc98/devices/midi_device.h"
#include "pc98/devices/mpu98.h"
#include "pc98/devices/pic8259.h"
#include "pc98/devices/pit8253.h"
#include "pc98/devices/sb16.h"
#include "pc98/devices/smpu.h"
#include "pc98/devices/usart8251.h"

constexpr uint16_t PORT_IO_WAIT = 0x5F;       // any access: about 0.6 us pause
constexpr uint16_t PORT_DISPLAY_MODE = 0x6A;  // write 0x01: 16-colour analogue palette
constexpr uint16_t PORT_PALETTE_INDEX = 0xA8;
constexpr uint16_t PORT_PALETTE_GREEN = 0xAA;
constexpr uint16_t PORT_PALETTE_RED = 0xAC;
constexpr uint16_t PORT_PALETTE_BLUE = 0xAE;

struct Pc98Bus {
    Pit pit;
    Pic pic;
    uint8_t display_mode_writes[2];  // last value written to port 0x6A, and how many
    bool analog_palette;             // 0x6A got 0x01
    uint8_t palette_index;           // port 0xA8
    uint8_t palette_rgb[16][3];      // levels 0-15 as the display shows them
    MidiTap midi_tap;                // where the MIDI interfaces put their bytes
    MidiDeviceSetup midi_setup;      // which MIDI cards are fitted, and where; kept by a reset
    Smpu smpu;
    Mpu401 mpu98;
    Sb16 sb16;
    Usart8251 usart;                 // with system port 0x33 (CS line)
    // internal:
    uint32_t unknown_accesses;
};

// Where the MIDI lines go: the interfaces hand their bytes to `tap`, and
// the serial port's CS input reads active when the serial line goes to an
// output (serial_line_connected). Kept by a reset.
void bus_connect_midi(Pc98Bus& bus, const MidiTap& tap, bool serial_line_connected);

// Power-on state. eight_mhz_family selects the 1.9968 MHz timer clock.
void bus_reset(Pc98Bus& bus, bool eight_mhz_family);
uint8_t bus_in8(Pc98Bus& bus, uint16_t port, MachineTime now);
void bus_out8(Pc98Bus& bus, uint16_t port, uint8_t value, MachineTime now);
uint16_t bus_in16(Pc98Bus& bus, uint16_t port, MachineTime now);
void bus_out16(Pc98Bus& bus, uint16_t port, uint16_t value, MachineTime now);
