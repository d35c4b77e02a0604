#include "pc98/bus_midi_ports.h"

#include "pc98/bus.h"

namespace {

// Offset of port from base when it lies in [base, base + span).
bool in_range(uint16_t port, uint16_t base, uint16_t span, uint16_t* offset) {
    auto off = static_cast<uint16_t>(port - base);
    if (off >= span) return false;
    *offset = off;
    return true;
}

bool is_smpu_native(uint16_t offset) {
    return offset == SMPU_NATIVE_DATA || offset == SMPU_NATIVE_WORD ||
           offset == SMPU_NATIVE_STROBE || offset == SMPU_NATIVE_STATUS;
}

bool smpu_at(const Pc98Bus& bus, uint16_t port, uint16_t* offset) {
    return in_range(port, bus.midi_setup.smpu.base, 0xC, offset) && !(*offset & 1) &&
           (*offset <= 2 || is_smpu_native(*offset));
}

bool mpu98_at(const Pc98Bus& bus, uint16_t port, uint16_t* offset) {
    return in_range(port, bus.midi_setup.mpu98.base, 3, offset) && *offset != 1;
}

// The SB16's ports lie 0x200 apart above its base.
bool sb16_at(const Pc98Bus& bus, uint16_t port, uint16_t* offset) {
    if (!in_range(port, bus.midi_setup.sb16.base, 0xF00, offset)) return false;
    return *offset == SB16_RESET || *offset == SB16_READ_DATA || *offset == SB16_WRITE ||
           *offset == SB16_READ_STATUS;
}

}  // namespace

void midi_devices_reset(Pc98Bus& bus) {
    smpu_reset(bus.smpu, &bus.midi_setup, &bus.midi_tap);
    mpu401_reset(bus.mpu98, &bus.midi_setup.mpu98, &bus.midi_tap, MIDI_LINE_MPU98);
    sb16_reset(bus.sb16, &bus.midi_setup.sb16, &bus.midi_tap);
    usart_reset(bus.usart, &bus.midi_setup, &bus.pit, &bus.midi_tap);
}

bool midi_devices_in8(Pc98Bus& bus, uint16_t port, MachineTime now, uint8_t* value) {
    const MidiDeviceSetup& s = bus.midi_setup;
    uint16_t off;
    bool smpu = smpu_at(bus, port, &off);
    if (smpu && s.smpu.present) {
        *value = smpu_read8(bus.smpu, off, now);
        return true;
    }
    bool mpu = mpu98_at(bus, port, &off);
    if (mpu && s.mpu98.present) {
        *value = mpu401_read(bus.mpu98, off, now);
        return true;
    }
    bool sb = sb16_at(bus, port, &off);
    if (sb && s.sb16.present) {
        *value = sb16_read(bus.sb16, off, now);
        return true;
    }
    *value = 0xFF;
    return smpu || mpu || sb;
}

bool midi_devices_out8(Pc98Bus& bus, uint16_t port, uint8_t value, MachineTime now) {
    const MidiDeviceSetup& s = bus.midi_setup;
    uint16_t off;
    bool smpu = smpu_at(bus, port, &off);
    if (smpu && s.smpu.present) {
        smpu_write8(bus.smpu, off, value, now);
        return true;
    }
    bool mpu = mpu98_at(bus, port, &off);
    if (mpu && s.mpu98.present) {
        mpu401_write(bus.mpu98, off, value, now);
        return true;
    }
    bool sb = sb16_at(bus, port, &off);
    if (sb && s.sb16.present) {
        sb16_write(bus.sb16, off, value, now);
        return true;
    }
    return smpu || mpu || sb;
}

bool midi_devices_in16(Pc98Bus& bus, uint16_t port, MachineTime now, uint16_t* value) {
    uint16_t off;
    if (!smpu_at(bus, port, &off) || !is_smpu_native(off)) return false;
    *value = bus.midi_setup.smpu.present ? smpu_read16(bus.smpu, off, now) : 0xFFFF;
    return true;
}

bool midi_devices_out16(Pc98Bus& bus, uint16_t port, uint16_t value, MachineTime now) {
    uint16_t off;
    if (!smpu_at(bus, port, &off) || !is_smpu_native(off)) return false;
    if (bus.midi_setup.smpu.present) {
        smpu_write16(bus.smpu, off, value, now);
    }
    return true;
}
