// CM6 files: the memory image of a Roland MT-32-class module with its PCM
// part (CM-64 type), sent before a Recomposer song that names one, as 102
// DT1 messages with a pause after each, on the port of cm6_port.
#pragma once

#include <cstdint>

// Bytes of a CM6 image; a longer file's further bytes are not read.
constexpr uint32_t CM6_IMAGE_SIZE = 22601;
constexpr int CM6_BLOCK_COUNT = 102;

// One message of the transfer: length image bytes from offset, sent to the
// module address of the block's first byte.
struct Cm6Block {
    uint16_t offset;
    uint16_t length;
    uint32_t address;  // RolandAddress
};

// Block number n (0-101) in the order they are sent.
Cm6Block cm6_block(int n);

// Sends the CM6 file the song's header names, from the song's directory:
// TRANSFER_SENT, TRANSFER_NOTHING (no name, file missing or short, no
// memory; nothing shown or sent), TRANSFER_ESC or TRANSFER_SPACE.
int send_cm6_file(const char* song_path);

// MT-32 reset to every port in use, 100 ms, then each block followed by
// 100 ms; stops with the key result of the first block that polls one.
int send_cm6_blocks(const uint8_t* image);

// Polls the keyboard (ESC: 1, space: 2, before anything is sent), then sends
// one MT-32 DT1 of length image bytes from offset to address aH aM aL: 0.
int send_la_block(const uint8_t* image, uint32_t offset, uint32_t length, uint8_t aH, uint8_t aM,
                  uint8_t aL);
