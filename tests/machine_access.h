// What tests read and set in the emulated machine, by name: the timer's
// counters, the interrupt controller's lines, the palette the display
// shows, the MIDI interfaces' state and fitting, the MIDI tap and the
// keys still waiting. A test reaches the machine's state through these
// rather than through the bus's fields.
#pragma once

#include <cstdint>

#include "pc98/machine.h"
#include "sim/sim_machine.h"

// ---- Timer and interrupt controller --------------------------------------

inline const PitCounter& timer_counter(const Machine& m, int counter) { return m.bus.pit.counter[counter]; }
// The count last written to a counter (0 counts as 65,536).
inline uint16_t timer_reload(const Machine& m, int counter = 0) { return m.bus.pit.counter[counter].reload; }
// IRQ 0 masked at the interrupt controller: the song's timer held.
inline bool timer_interrupt_masked(const Machine& m) { return pic_line_masked(m.bus.pic, IRQ_TIMER); }

// ---- Display ----------------------------------------------------------------

// Port 0x6A switched the display to the 16-colour analogue palette.
inline bool display_analog_palette(const Machine& m) { return m.bus.analog_palette; }
// The levels (0-15) the display shows for palette entry `index`.
struct PaletteLevels {
    int red, green, blue;
};
inline PaletteLevels display_levels(const Machine& m, int index) {
    const uint8_t* rgb = m.bus.palette_rgb[index];
    return {rgb[0], rgb[1], rgb[2]};
}

// ---- MIDI interfaces ------------------------------------------------------------

enum class MidiCard { Smpu, Mpu98, Sb16, Serial };

// The fitting of one card: present, its ports, its stalls (kept by a reset).
inline MidiDeviceConfig& card_setup(Machine& m, MidiCard card) {
    MidiDeviceSetup& s = m.bus.midi_setup;
    switch (card) {
    case MidiCard::Smpu: return s.smpu;
    case MidiCard::Mpu98: return s.mpu98;
    case MidiCard::Sb16: return s.sb16;
    case MidiCard::Serial: break;
    }
    return s.serial;
}
inline void fit_card(Machine& m, MidiCard card, bool fitted) { card_setup(m, card).present = fitted; }
inline bool card_fitted(Machine& m, MidiCard card) { return card_setup(m, card).present; }
// The serial port's CS input reads active (a module is connected to the line).
inline void set_serial_cs_active(Machine& m, bool active) { m.bus.midi_setup.serial_cs_active = active; }

// Where the interfaces hand their bytes (replacing any sinks).
inline void set_midi_tap(Machine& m, MidiTap tap) { m.bus.midi_tap = tap; }

inline bool mpu98_in_uart_mode(const Machine& m) { return m.bus.mpu98.uart; }
inline bool sb16_in_midi_uart_mode(const Machine& m) { return m.bus.sb16.midi_uart; }
inline bool smpu_in_native_mode(const Machine& m) { return m.bus.smpu.native; }
// Mode words the 8251 took since its reset, and its last mode and command.
inline int serial_mode_words(const Machine& m) { return m.bus.usart.mode_words; }
inline uint8_t serial_mode(const Machine& m) { return m.bus.usart.mode; }
inline uint8_t serial_command(const Machine& m) { return m.bus.usart.command; }
// Accesses of ports no device answers.
inline uint32_t unknown_port_accesses(const Machine& m) { return m.bus.unknown_accesses; }

// ---- Keyboard -----------------------------------------------------------------

// Keys pressed on the sim machine that the player has not taken yet.
inline size_t keys_waiting(const SimMachine& m) { return m.keys.size(); }
