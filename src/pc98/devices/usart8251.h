// Intel 8251 USART of the PC-98's RS-232C port: data at 0x30, mode /
// command words and status (bit 0 TxRDY) at 0x32; and the CS line of the
// port, bit 6 of system port 0x33 (clear = active). The bit rate is the
// timer clock divided by 8253 counter 2 and by the mode's rate factor.
#pragma once

#include <cstdint>

#include "common/midi_tap.h"
#include "common/time.h"
#include "pc98/devices/midi_device.h"
#include "pc98/devices/pit8253.h"

constexpr uint16_t PORT_USART_DATA = 0x30;
constexpr uint16_t PORT_USART_CONTROL = 0x32;
constexpr uint16_t PORT_SYSTEM_B = 0x33;

struct Usart8251 {
    uint8_t mode;     // last mode word
    uint8_t command;  // last command word (bit 0 transmit enable)
    uint16_t mode_words;  // mode words taken since power-on
    // Wiring, set by the reset: the port's setup, the timer whose counter 2
    // sets the bit rate, and where TxD goes.
    const MidiDeviceSetup* setup;
    const Pit* pit;
    const MidiTap* tap;
    // internal:
    bool expect_mode;        // the next control write is a mode word
    uint8_t sync_left;       // sync characters still expected after a synchronous mode word
    MachineTime busy_until;  // the last byte is still being shifted out
    // Set by the machine while a handler's output is cut short (the user
    // asked to end during a tick longer than the line carries): the port
    // reads ready at once and its bytes go nowhere.
    bool output_cut;
};

// Power-on state: waiting for a mode word; wired to setup, pit and tap (all outlive the port).
void usart_reset(Usart8251& u, const MidiDeviceSetup* setup, const Pit* pit, const MidiTap* tap);
// Machine time one character takes on the line with the current mode and
// counter 2 divisor.
MachineTime usart_byte_time(const Usart8251& u, const Pit& pit);
uint8_t usart_read(Usart8251& u, uint16_t port, MachineTime now);
void usart_write(Usart8251& u, uint16_t port, uint8_t value, MachineTime now);
