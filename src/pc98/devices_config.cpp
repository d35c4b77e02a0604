#include "pc98/devices_config.h"

#include <cstring>

#include "common/log.h"
#include "pc98/bus.h"

namespace {

uint8_t hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    return 0;
}

void read_presence(const char* name, const char* value, bool* present) {
    if (!value) return;
    if (std::strcmp(value, "on") == 0) {
        *present = true;
    } else if (std::strcmp(value, "off") == 0) {
        *present = false;
    } else {
        dev_warn("%s=%s: expected on or off", name, value);
    }
}

}  // namespace

bool devices_env_port_byte(const char* value, uint8_t* out) {
    if (!value) return false;
    const char* p = value;
    while (*p && *p != 'A' && *p != 'a') ++p;
    if (!*p || !p[1] || !p[2]) return false;
    *out = static_cast<uint8_t>(hex_digit(p[1]) << 4 | hex_digit(p[2]));
    return true;
}

void devices_configure_from_environment(Pc98Bus& bus, const char* (*getenv)(const char*)) {
    MidiDeviceSetup& s = bus.midi_setup;
    read_presence("QUELP_SMPU", getenv("QUELP_SMPU"), &s.smpu.present);
    read_presence("QUELP_MPU", getenv("QUELP_MPU"), &s.mpu98.present);
    read_presence("QUELP_SB16", getenv("QUELP_SB16"), &s.sb16.present);
    s.serial.present = true;
    uint8_t v;
    // The same bases the player derives: S-MPU and MPU-PC98 at v << 8 | 0xD0,
    // the SB16 at 0x2000 | v.
    if (devices_env_port_byte(getenv("SMPU"), &v)) s.smpu.base = static_cast<uint16_t>(v << 8 | 0xD0);
    if (devices_env_port_byte(getenv("MPU"), &v)) s.mpu98.base = static_cast<uint16_t>(v << 8 | 0xD0);
    if (devices_env_port_byte(getenv("BLASTER"), &v)) s.sb16.base = static_cast<uint16_t>(0x2000 | v);
}
