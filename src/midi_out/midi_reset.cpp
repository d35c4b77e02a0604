#include "midi_reset.h"

#include "midi_out.h"
#include "song/playback_state.h"

namespace {

constexpr uint8_t GM_SYSTEM_ON[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
constexpr uint8_t MT32_RESET[] = {0xF0, 0x41, 0x10, 0x16, 0x12, 0x7F, 0x00, 0x00, 0x00, 0x01, 0xF7};
constexpr uint8_t GS_RESET_HEADER[] = {0xF0, 0x41, 0x10, 0x42, 0x12};
constexpr uint8_t GS_RESET_PAYLOAD[] = {0x40, 0x00, 0x7F, 0x00};  // address 40 00 7F, data 00

// The ports a message set goes to: A, and B when both are in use.
int ports_in_use() { return settings.dual_port == 2 ? 2 : 1; }

void send_bytes(uint8_t port, const uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) midi_port_send(port, bytes[i]);
}

}  // namespace

uint8_t roland_checksum(const uint8_t* bytes, int count) {
    unsigned sum = 0;
    for (int i = 0; i < count; ++i) sum += bytes[i];
    return static_cast<uint8_t>((0u - sum) & 0x7F);
}

void send_gm_on() {
    for (int port = 0; port < ports_in_use(); ++port) {
        send_bytes(static_cast<uint8_t>(port), GM_SYSTEM_ON, sizeof GM_SYSTEM_ON);
    }
}

void send_mt32_reset() {
    for (int port = 0; port < ports_in_use(); ++port) {
        send_bytes(static_cast<uint8_t>(port), MT32_RESET, sizeof MT32_RESET);
    }
}

void send_gs_reset_port(uint8_t p) {
    uint8_t checksum = roland_checksum(GS_RESET_PAYLOAD, sizeof GS_RESET_PAYLOAD);
    send_bytes(p, GS_RESET_HEADER, sizeof GS_RESET_HEADER);
    send_bytes(p, GS_RESET_PAYLOAD, sizeof GS_RESET_PAYLOAD);
    midi_port_send(p, checksum);
    midi_port_send(p, 0xF7);
}

void send_gs_reset() {
    for (int port = 0; port < ports_in_use(); ++port) send_gs_reset_port(static_cast<uint8_t>(port));
}

void midi_sound_off() {
    // Sustain off, sostenuto off, all notes off, all sound off; each with
    // its status byte, since no running status is kept on this path.
    constexpr uint8_t controllers[4] = {0x40, 0x42, 0x7B, 0x78};
    for (int port = 0; port < ports_in_use(); ++port) {
        auto p = static_cast<uint8_t>(port);
        for (uint8_t c = 0; c < 16; ++c) {
            for (uint8_t controller : controllers) {
                midi_port_send(p, static_cast<uint8_t>(0xB0 | c));
                midi_port_send(p, controller);
                midi_port_send(p, 0x00);
            }
        }
    }
    playback.last_status = 0;
}
