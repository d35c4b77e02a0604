#include "pc98/devices/smpu.h"

#include "common/log.h"

namespace {

constexpr uint16_t STATUS_BUSY = 0x0008;
constexpr uint16_t START_PENDING = 0x01E0;  // bits 5-8 right after the start word
constexpr uint16_t READY_BITS = 0x0007;     // bits 0-2 once the start is through

// Data bytes that follow a status byte.
uint8_t data_bytes_of(uint8_t status) {
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0: return 1;
    case 0xF0:
        if (status == 0xF1 || status == 0xF3) return 1;
        if (status == 0xF2) return 2;
        return 0;
    default: return 2;
    }
}

void put(const MidiTap& tap, MidiLine line, uint8_t byte, MachineTime now) {
    if (tap.put) tap.put(tap.ctx, line, byte, now);
}

void start_native(Smpu& s) {
    s.native = true;
    s.handshake = START_PENDING;
    s.data_bytes = 0;
    s.exclusive = false;
    s.line = MIDI_LINE_SMPU_A;
}

// A status word carries the message type in the high byte and the channel
// (plus 0x10 for port B) in the low byte; 0xF700 ends an exclusive. Data
// words carry two data bytes, first byte high; a message with one data byte
// has it alone in the high byte, and xxF7 is a last exclusive byte with F7.
// 0xF710 ends an exclusive on port B.
void decode_word(Smpu& s, const MidiTap& tap, uint16_t word, MachineTime now) {
    auto hi = static_cast<uint8_t>(word >> 8);
    auto lo = static_cast<uint8_t>(word);
    if (word == 0xF700 || word == 0xF710) {
        if (word == 0xF710) s.line = MIDI_LINE_SMPU_B;
        put(tap, s.line, 0xF7, now);
        s.exclusive = false;
        s.data_bytes = 0;
        return;
    }
    if (hi & 0x80) {
        if (hi & 0x0F) {
            // Command words have the low nibble of the high byte set.
            if (word == 0xED00) {
                start_native(s);
            } else {
                dev_warn("smpu: command word %04X not modelled", word);
            }
            return;
        }
        s.line = (lo & 0x10) ? MIDI_LINE_SMPU_B : MIDI_LINE_SMPU_A;
        auto status = static_cast<uint8_t>((hi & 0xF0) | (lo & 0x0F));
        put(tap, s.line, status, now);
        s.exclusive = status == 0xF0;
        s.data_bytes = data_bytes_of(status);
        return;
    }
    put(tap, s.line, hi, now);
    if (s.exclusive) {
        put(tap, s.line, lo, now);
        if (lo == 0xF7) s.exclusive = false;
    } else if (s.data_bytes == 2) {
        put(tap, s.line, lo, now);
    }
}

}  // namespace

void smpu_reset(Smpu& smpu, const MidiDeviceSetup* setup, const MidiTap* tap) {
    auto hook = smpu.on_word;
    void* ctx = smpu.word_ctx;
    smpu = Smpu{};
    smpu.on_word = hook;
    smpu.word_ctx = ctx;
    smpu.setup = setup;
    smpu.tap = tap;
    mpu401_reset(smpu.compat, &setup->smpu, tap, MIDI_LINE_SMPU_A);
    smpu.line = MIDI_LINE_SMPU_A;
}

uint8_t smpu_read8(Smpu& smpu, uint16_t offset, MachineTime now) {
    if (offset == 0 || offset == 2) return mpu401_read(smpu.compat, offset, now);
    dev_warn("smpu: 8-bit read of native port +%X", offset);
    return 0xFF;
}

void smpu_write8(Smpu& smpu, uint16_t offset, uint8_t value, MachineTime now) {
    if (offset == 0 || offset == 2) {
        mpu401_write(smpu.compat, offset, value, now);
        return;
    }
    dev_warn("smpu: 8-bit write of native port +%X", offset);
}

uint16_t smpu_read16(Smpu& smpu, uint16_t offset, MachineTime now) {
    const MidiDeviceSetup& setup = *smpu.setup;
    const MidiDeviceConfig& cfg = setup.smpu;
    switch (offset) {
    case SMPU_NATIVE_STATUS: {
        auto status = static_cast<uint16_t>(smpu.latch << 9 | smpu.handshake);
        if (cfg.stalled || now < smpu.busy_until) status |= STATUS_BUSY;
        return status;
    }
    // Reading a port of the start handshake takes its pending bit away and
    // shows its ready bit, unless the card is stuck in its start.
    case SMPU_NATIVE_DATA:
        if (!setup.smpu_start_stuck && smpu.native) smpu.handshake = (smpu.handshake & ~0x0040) | 0x0001;
        return 0;
    case SMPU_NATIVE_WORD:
        if (!setup.smpu_start_stuck && smpu.native) smpu.handshake = (smpu.handshake & ~0x0080) | 0x0002;
        return 0;
    case SMPU_NATIVE_STROBE:
        if (!setup.smpu_start_stuck && smpu.native) smpu.handshake = (smpu.handshake & ~0x0100) | 0x0004;
        return 0;
    default: return 0xFFFF;
    }
}

void smpu_write16(Smpu& smpu, uint16_t offset, uint16_t value, MachineTime now) {
    const MidiDeviceConfig& cfg = smpu.setup->smpu;
    switch (offset) {
    case SMPU_NATIVE_STATUS:
        // The latch takes a value in the low five bits, or puts back one
        // given in place (bits 9-13).
        smpu.latch = static_cast<uint8_t>((value | value >> 9) & 0x1F);
        return;
    case SMPU_NATIVE_DATA: smpu.data_word = value; return;
    case SMPU_NATIVE_WORD:
        if (value == 0) smpu.handshake &= static_cast<uint16_t>(~0x0020);
        return;
    case SMPU_NATIVE_STROBE:
        if (cfg.stalled) return;
        if (now < smpu.busy_until) dev_warn("smpu: word %04X strobed while busy", smpu.data_word);
        smpu.busy_until = now + cfg.busy_per_byte;
        if (smpu.on_word) smpu.on_word(smpu.word_ctx, smpu.data_word, now);
        if (!smpu.native) {
            if (smpu.data_word == 0xED00) {
                start_native(smpu);
            } else {
                dev_warn("smpu: word %04X before the native start ignored", smpu.data_word);
            }
            return;
        }
        decode_word(smpu, *smpu.tap, smpu.data_word, now);
        return;
    default: return;
    }
}
