#include "cm6.h"

#include "control_file.h"
#include "midi_out/midi_reset.h"
#include "midi_out/player_settings.h"
#include "platform/platform.h"

// The module areas in the order they are loaded: system area, the 64
// timbres, rhythm setup, patch temporary area, the 8 timbre temporary parts,
// patch memory, then the PCM part. Offsets and lengths cover the image
// exactly as a CM-64 memory dump lays it out.
Cm6Block cm6_block(int n) {
    if (n == 0) return {0x0080, 23, roland_address(0x10, 0x00, 0x00)};
    if (n <= 64) {
        int i = n - 1;
        return {static_cast<uint16_t>(0x0E34 + 256 * i), 256,
                roland_address(0x08, static_cast<uint8_t>(2 * i), 0x00)};
    }
    if (n == 65) return {0x0130, 256, roland_address(0x03, 0x01, 0x10)};
    if (n == 66) return {0x0230, 84, roland_address(0x03, 0x03, 0x10)};
    if (n == 67) return {0x00A0, 144, roland_address(0x03, 0x00, 0x00)};
    if (n <= 75) {
        int i = n - 68;
        return {static_cast<uint16_t>(0x0284 + 246 * i), 246,
                roland_address(0x04, 0x00, 0x00) + static_cast<uint32_t>(246 * i)};
    }
    if (n <= 83) {
        int i = n - 76;
        return {static_cast<uint16_t>(0x0A34 + 128 * i), 128,
                roland_address(0x05, static_cast<uint8_t>(i), 0x00)};
    }
    // Block 85 runs 63 bytes into the area of the next block; the module
    // gets both as they are.
    if (n == 84) return {0x4E34, 189, roland_address(0x50, 0x00, 0x00)};
    if (n <= 100) {
        int i = n - 85;
        return {static_cast<uint16_t>(0x4EB2 + 152 * i), 152,
                roland_address(0x51, 0x00, 0x00) + static_cast<uint32_t>(152 * i)};
    }
    return {0x5832, 17, roland_address(0x52, 0x00, 0x00)};
}

int send_la_block(const uint8_t* image, uint32_t offset, uint32_t length, uint8_t aH, uint8_t aM,
                  uint8_t aL) {
    if (int key = poll_transfer_keys(); key != TRANSFER_SENT) return key;
    Dt1Message message{};
    dt1_begin(message, transfer_port(settings.cm6_port), ROLAND_MODEL_MT32, roland_address(aH, aM, aL));
    dt1_data_bytes(message, image + offset, length);
    dt1_end(message);
    return TRANSFER_SENT;
}

int send_cm6_blocks(const uint8_t* image) {
    send_mt32_reset();
    delay_ms(TRANSFER_GAP_MS);
    for (int n = 0; n < CM6_BLOCK_COUNT; ++n) {
        Cm6Block block = cm6_block(n);
        int r = send_la_block(image, block.offset, block.length, static_cast<uint8_t>(block.address >> 14),
                              static_cast<uint8_t>((block.address >> 7) & 0x7F),
                              static_cast<uint8_t>(block.address & 0x7F));
        if (r != TRANSFER_SENT) return r;
        delay_ms(TRANSFER_GAP_MS);
    }
    return TRANSFER_SENT;
}

// "CM6 FILE SENDING" stands at column 3, row 3 while the blocks go out.
int send_cm6_file(const char* song_path) {
    return transfer_control_file(song_path, CONTROL_CM6, CM6_IMAGE_SIZE, "CM6 FILE SENDING", send_cm6_blocks);
}
