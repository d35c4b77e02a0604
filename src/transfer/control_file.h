// What the CM6 and GSD senders share: the control file's path beside the
// song, reading its image, the banner on the play screen, the key poll
// between two messages, and Roland data-set (DT1) messages with their
// running checksum and 7-bit addresses.
#pragma once

#include <cstddef>
#include <cstdint>

// Results of a transfer and of each of its sending steps.
enum TransferResult : int {
    TRANSFER_NOTHING = -1,  // no name, file missing or short, no memory: nothing sent
    TRANSFER_SENT = 0,
    TRANSFER_ESC = 1,       // ESC pressed: the song does not play (play result 10)
    TRANSFER_SPACE = 2,     // space pressed: the song is skipped (play result 0)
};

// Which name of the Recomposer header a control file comes from.
enum ControlFileKind : uint8_t {
    CONTROL_CM6 = 0,
    CONTROL_GSD = 1,
    CONTROL_GSD_B = 2,  // a Recomposer 3 song's second GSD file, for port B
};

// Writes the control file's path to out (size bytes, with its terminator):
// the song path's directory part (up to its last backslash or drive colon)
// followed by the header's name (12 bytes, 16 in a Recomposer 3 song)
// without its blanks. 0, or -1 when
// the name is empty, names another directory or drive, or the path does not
// fit (out empty then).
int control_file_path(const char* song_path, ControlFileKind which, char* out, size_t size);

// Reads the first size bytes of the file into buffer: 0, or -1 when the
// file cannot be opened or has fewer than size bytes.
int read_control_file(const char* path, uint8_t* buffer, uint32_t size);

// Shows text (16 bytes) at column 3, row 3 in red reversed.
void show_transfer_banner(const char* text);
// Blanks the 16 cells of the banner.
void clear_transfer_banner();

// Polls the keyboard without waiting: TRANSFER_ESC, TRANSFER_SPACE, or
// TRANSFER_SENT when no key or another key (taken and dropped) was there.
int poll_transfer_keys();

// Loads the file the header names for the song into a far buffer of
// image_size bytes, shows the banner, runs send_blocks on the image and
// clears the banner when it returned TRANSFER_SENT (an interrupted transfer
// leaves it standing); the TransferResult.
int transfer_control_file(const char* song_path, ControlFileKind which, uint32_t image_size,
                          const char* banner, int (*send_blocks)(const uint8_t* image));

// A module address as one number: three 7-bit bytes aH aM aL in base 128.
using RolandAddress = uint32_t;
constexpr RolandAddress roland_address(uint8_t high, uint8_t middle, uint8_t low) {
    return (RolandAddress{high} << 14) | (RolandAddress{middle} << 7) | low;
}

// One DT1 message on its way to a port: the checksum so far.
struct Dt1Message {
    uint8_t port;  // 0 A, 1 B
    uint8_t sum;   // address and data bytes sent, kept in 8 bits
};

// The output port for a control-file setting (0 A, 1 B): port B only when
// two ports are in use.
uint8_t transfer_port(uint8_t setting);
// Sends F0 41 10 model 12 and the three address bytes.
void dt1_begin(Dt1Message& message, uint8_t port, uint8_t model, RolandAddress address);
// Sends one data byte (its low 7 bits) and counts it in the checksum.
void dt1_data(Dt1Message& message, uint8_t byte);
// Sends count data bytes from bytes.
void dt1_data_bytes(Dt1Message& message, const uint8_t* bytes, uint32_t count);
// Sends the checksum (0 - sum) & 0x7F and F7.
void dt1_end(Dt1Message& message);

constexpr uint8_t ROLAND_MODEL_MT32 = 0x16;
constexpr uint8_t ROLAND_MODEL_GS = 0x42;
constexpr uint16_t TRANSFER_GAP_MS = 100;  // pause after each message and step
