// GSD files: the settings of a Roland GS module (master values, reverb and
// chorus, 16 parts, two drum maps, voice reserve), sent before a Recomposer
// song that names one as a GS reset, tuning controllers on all 16 channels
// and a fixed series of GS DT1 messages, most in the nibble-coded bulk form,
// on the port of gsd_port. A Recomposer 3 song may name two, one for each
// port: each then goes to its own port.
#pragma once

#include <cstdint>

#include "control_file.h"

// Bytes of a GSD image; a longer file's further bytes are not read.
constexpr uint32_t GSD_IMAGE_SIZE = 2673;

// Image offsets of the values that are sent.
constexpr uint32_t GSD_MASTER_VOLUME = 0x24;
constexpr uint32_t GSD_MASTER_KEY_SHIFT = 0x26;
constexpr uint32_t GSD_REVERB = 0x27;      // 7 bytes
constexpr uint32_t GSD_CHORUS = 0x2E;      // 8 bytes
constexpr uint32_t GSD_PARTS = 0x36;       // 16 records of GSD_PART_SIZE bytes
constexpr uint32_t GSD_PART_SIZE = 122;
constexpr uint32_t GSD_DRUM_MAP_1 = 0x7D6;  // 82 groups of 4 bytes
constexpr uint32_t GSD_DRUM_MAP_2 = 0x922;
constexpr uint32_t GSD_FINE_TUNING = 0xA6E;    // 16-bit little-endian, 0-16383
constexpr uint32_t GSD_COARSE_TUNING = 0xA70;

// State of one transfer.
struct GsdTransfer {
    uint8_t voice_reserve[16];  // per part block: part 10 first, then 1-9, 11-16
    uint8_t part_counter;       // part being sent, 0-15
    // 0: the file goes to the port of gsd_port (-GA, -GB) and the GS reset
    // to every port in use; 1 or 2: to port A or B, the reset there alone
    // (one of a Recomposer 3 song's two files).
    uint8_t own_port;
};

extern GsdTransfer gsd_transfer;

// Sends the GSD file the song's header names, from the song's directory:
// TRANSFER_SENT, TRANSFER_NOTHING, TRANSFER_ESC or TRANSFER_SPACE. A song
// that names two (Recomposer 3) sends port A's file to port A, then port
// B's to port B; with one port in use, port A's alone. A song that names
// one sends it as a Recomposer 2 song does.
int send_gsd_file(const char* song_path);

// GS reset to every port in use, tuning, master blocks, parts, drum maps and
// voice reserve, with the pauses between them; stops at the first key result.
int send_gsd_blocks(const uint8_t* image);

// Each operation below with a result first polls the keyboard (ESC: 1, space: 2, before
// anything of it is sent) and returns 0 when it has sent everything.

// Per channel (its own key poll first): RPN 0-1 fine tuning and RPN 0-2
// coarse tuning from the image, in running status.
int send_gs_tuning(const uint8_t* image);
// One GS DT1 of length image bytes from offset to address aH aM aL.
int send_gs_block(const uint8_t* image, uint32_t offset, uint32_t length, uint8_t aH, uint8_t aM,
                  uint8_t aL);
// The part record at offset as its two bulk messages, the first to address
// (a RolandAddress) and the second 128 further, 100 ms apart; keeps the
// part's voice reserve for the block of part_counter.
int send_gs_part(const uint8_t* image, uint32_t offset, uint32_t address);
// Sends byte as its high and low 4-bit halves and adds both to the checksum.
void send_nibbles(uint8_t byte, Dt1Message& message);
// The drum map at offset with base address byte base as eight bulk messages,
// each followed by 100 ms.
int send_gs_drum_map(const uint8_t* image, uint32_t offset, uint8_t base);
// DT1 of the 16 voice reserve values to 40 01 10.
int send_gs_voice_reserve();

// Part block of part p (0-15): part 10 is block 0, parts 1-9 blocks 1-9.
uint8_t gs_part_block(int p);
