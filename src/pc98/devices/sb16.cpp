#include "pc98/devices/sb16.h"

#include "common/log.h"

void sb16_reset(Sb16& sb, const MidiDeviceConfig* cfg, const MidiTap* tap) {
    sb = Sb16{};
    sb.cfg = cfg;
    sb.tap = tap;
}

uint8_t sb16_read(Sb16& sb, uint16_t offset, MachineTime now) {
    bool answer = sb.answer_waiting && now >= sb.answer_at;
    switch (offset) {
    case SB16_READ_STATUS: return answer ? 0xFF : 0x7F;
    case SB16_READ_DATA:
        if (!answer) return 0xFF;
        sb.answer_waiting = false;
        return 0xAA;
    case SB16_WRITE: return (sb.cfg->stalled || now < sb.busy_until) ? 0xFF : 0x7F;
    default:
        dev_warn("sb16: read of port +%X not modelled", offset);
        return 0xFF;
    }
}

void sb16_write(Sb16& sb, uint16_t offset, uint8_t value, MachineTime now) {
    if (sb.cfg->stalled) return;  // a hung DSP neither resets nor takes bytes
    switch (offset) {
    case SB16_RESET:
        if (value & 1) {
            sb.in_reset = true;
            sb.midi_uart = false;
            sb.answer_waiting = false;
        } else if (sb.in_reset) {
            sb.in_reset = false;
            sb.answer_waiting = true;
            sb.answer_at = now + SB16_RESET_ANSWER_TIME;
        }
        return;
    case SB16_WRITE:
        if (now < sb.busy_until) dev_warn("sb16: byte %02X written while busy", value);
        sb.busy_until = now + sb.cfg->busy_per_byte;
        if (sb.midi_uart) {
            if (sb.tap->put) sb.tap->put(sb.tap->ctx, MIDI_LINE_SB16, value, now);
            return;
        }
        // 0x34-0x37: MIDI UART mode (polled or interrupt, with or without time stamps).
        if (value >= 0x34 && value <= 0x37) {
            sb.midi_uart = true;
        } else if (value != 0x00) {
            dev_warn("sb16: DSP command %02X not modelled", value);
        }
        return;
    default: dev_warn("sb16: write of port +%X not modelled", offset); return;
    }
}
