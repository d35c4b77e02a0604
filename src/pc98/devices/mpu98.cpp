#include "pc98/devices/mpu98.h"

#include "common/log.h"

namespace {

constexpr uint8_t STATUS_BUSY = 0x40;
constexpr uint8_t STATUS_NO_INPUT = 0x80;

void push_input(Mpu401& mpu, uint8_t byte) {
    if (mpu.input_count < sizeof mpu.input) mpu.input[mpu.input_count++] = byte;
}

}  // namespace

void mpu401_reset(Mpu401& mpu, const MidiDeviceConfig* cfg, const MidiTap* tap, MidiLine line) {
    mpu = Mpu401{};
    mpu.cfg = cfg;
    mpu.tap = tap;
    mpu.line = line;
}

uint8_t mpu401_read(Mpu401& mpu, uint16_t offset, MachineTime now) {
    if (offset == 2) {
        uint8_t status = 0;
        if (mpu.cfg->stalled || now < mpu.busy_until) status |= STATUS_BUSY;
        if (mpu.input_count == 0) status |= STATUS_NO_INPUT;
        return status;
    }
    if (mpu.input_count == 0) return 0xFF;
    uint8_t byte = mpu.input[0];
    for (uint8_t i = 1; i < mpu.input_count; ++i) mpu.input[i - 1] = mpu.input[i];
    --mpu.input_count;
    return byte;
}

void mpu401_write(Mpu401& mpu, uint16_t offset, uint8_t value, MachineTime now) {
    if (mpu.cfg->stalled) return;  // a hung card takes nothing
    if (offset == 2) {
        // In UART mode only the reset is understood; it leaves UART mode
        // without an acknowledge, as the MPU-401 does.
        if (mpu.uart) {
            if (value == 0xFF) mpu.uart = false;
            return;
        }
        if (value == 0x3F) mpu.uart = true;
        push_input(mpu, MPU401_ACK);
        return;
    }
    if (!mpu.uart) {
        dev_warn("mpu401: data byte %02X outside UART mode ignored", value);
        return;
    }
    if (now < mpu.busy_until) dev_warn("mpu401: data byte %02X written while busy", value);
    if (mpu.tap->put) mpu.tap->put(mpu.tap->ctx, mpu.line, value, now);
    mpu.busy_until = now + mpu.cfg->busy_per_byte;
}
