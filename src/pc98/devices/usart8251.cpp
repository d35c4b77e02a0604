#include "pc98/devices/usart8251.h"

#include "common/log.h"

namespace {

constexpr uint8_t STATUS_TXRDY = 0x01;
constexpr uint8_t STATUS_TXEMPTY = 0x04;
constexpr uint8_t COMMAND_TXEN = 0x01;
constexpr uint8_t COMMAND_INTERNAL_RESET = 0x40;

}  // namespace

void usart_reset(Usart8251& u, const MidiDeviceSetup* setup, const Pit* pit, const MidiTap* tap) {
    u = Usart8251{};
    u.setup = setup;
    u.pit = pit;
    u.tap = tap;
    u.expect_mode = true;
}

MachineTime usart_byte_time(const Usart8251& u, const Pit& pit) {
    // Mode word: bits 0-1 rate factor (01 x1, 10 x16, 11 x64), bits 2-3 data
    // bits - 5, bit 4 parity enable, bits 6-7 stop bits (01 1, 10 1.5, 11 2).
    static constexpr int factor[4] = {1, 1, 16, 64};
    int data_bits = 5 + (u.mode >> 2 & 3);
    int parity = (u.mode >> 4) & 1;
    int stop_halves = (u.mode >> 6) == 2 ? 3 : (u.mode >> 6) == 3 ? 4 : 2;
    // In half bits: start bit, data, parity, stop.
    int halves = 2 * (1 + data_bits + parity) + stop_halves;
    MachineTime bit = static_cast<MachineTime>(pit_period_counts(pit.counter[2])) *
                      factor[u.mode & 3] * pit.clock_period;
    return bit * halves / 2;
}

uint8_t usart_read(Usart8251& u, uint16_t port, MachineTime now) {
    const MidiDeviceSetup& setup = *u.setup;
    switch (port) {
    case PORT_USART_CONTROL: {
        bool ready = u.output_cut || (!setup.serial.stalled && now >= u.busy_until);
        return ready ? (STATUS_TXRDY | STATUS_TXEMPTY) : 0;
    }
    case PORT_SYSTEM_B: {
        bool cs = setup.serial_cs_active && now >= setup.serial_cs_active_from;
        return cs ? 0xA0 : 0xE0;
    }
    default: return 0x00;  // received data: nothing comes in
    }
}

void usart_write(Usart8251& u, uint16_t port, uint8_t value, MachineTime now) {
    if (port == PORT_USART_CONTROL) {
        if (u.expect_mode) {
            u.mode = value;
            ++u.mode_words;
            u.expect_mode = false;
            // Synchronous modes (rate bits 00) take one or two sync characters next.
            u.sync_left = (value & 3) ? 0 : (value & 0x80) ? 1 : 2;
        } else if (u.sync_left) {
            --u.sync_left;
        } else if (value & COMMAND_INTERNAL_RESET) {
            u.command = 0;
            u.expect_mode = true;
        } else {
            u.command = value;
        }
        return;
    }
    if (port != PORT_USART_DATA) return;
    const MidiDeviceSetup& setup = *u.setup;
    if (setup.serial.stalled || u.output_cut) return;
    if (!(u.command & COMMAND_TXEN) || (u.mode & 3) == 0) {
        dev_warn("usart8251: byte %02X written with the transmitter off", value);
        return;
    }
    if (now < u.busy_until) dev_warn("usart8251: byte %02X written while busy", value);
    if (u.tap->put) u.tap->put(u.tap->ctx, MIDI_LINE_SERIAL, value, now);
    u.busy_until = now + usart_byte_time(u, *u.pit) + setup.serial.busy_per_byte;
}
