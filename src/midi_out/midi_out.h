// MIDI byte output: the two logical ports A and B bound to physical
// interfaces, the 256-byte queues of the byte interfaces (filled at
// interrupt time, drained at the end of each tick), the S-MPU word packers,
// the 32-channel serial port selection and the per-track routing.
#pragma once

#include <cstdint>

#include "midi_out/player_settings.h"

// Room for the largest song: 36 Recomposer tracks, 37 SMF tracks.
constexpr int MIDI_MAX_TRACKS = 37;
constexpr uint16_t MIDI_QUEUE_SIZE = 256;

// A ring of bytes waiting for a byte interface.
struct OutputQueue {
    uint8_t* buffer;       // MIDI_QUEUE_SIZE bytes from far_alloc; null until opened
    uint16_t size;         // 256 once allocated
    uint16_t count;        // bytes waiting, 0..size
    uint16_t read_index;   // oldest byte; wraps to 0 at size
    uint16_t write_index;  // next free slot; wraps to 0 at size
    // internal:
    uint8_t stalled;  // 1: a wait for the interface ran out; waits test only once until it is ready
    uint8_t spare_block;  // 1: buffer was taken from queue_spare_blocks, not this run's far heap
};

extern OutputQueue mpu98_queue;
extern OutputQueue rs232c_queue;  // also serves IF_RS232C_32CH_A and _B
extern OutputQueue sb16_queue;

// One S-MPU word packer: a data byte waiting for its partner.
struct SmpuPacker {
    uint16_t pending_word;
    uint8_t pending;  // 1: the high byte of pending_word holds a data byte
};

extern SmpuPacker smpu_track_packer;       // used by midi_track_send
extern SmpuPacker smpu_foreground_packer;  // used by midi_port_send

// The 32-channel serial port whose prefix (F5 01 / F5 02) was last sent:
// IF_RS232C_32CH_A, IF_RS232C_32CH_B, or 0 when none.
extern uint8_t f5_port;

// Per track, the MidiInterface its messages go to.
extern uint8_t track_interface[MIDI_MAX_TRACKS];

// I/O ports of the interfaces; defaults below, moved by the SMPU, MPU and
// BLASTER environment variables when an interface is opened.
struct SmpuPorts {
    uint16_t compat_data;    // base + 0: MPU-401 compatible data
    uint16_t compat_status;  // base + 2: compatible status / command
    uint16_t native_data;    // base + 4: message words
    uint16_t native_word;    // base + 6: used while starting native mode
    uint16_t native_strobe;  // base + 8: 1 after each message word
    uint16_t native_status;  // base + 0xA: bit 3 set = busy
};
struct Mpu98Ports {
    uint16_t data;    // default 0xE0D0
    uint16_t status;  // data + 2: bit 6 set = cannot accept, bit 7 clear = input waiting
};
struct Sb16Ports {
    uint16_t base;         // default 0x20D2
    uint16_t reset;        // base + 0x600
    uint16_t read_data;    // base + 0xA00
    uint16_t write;        // base + 0xC00: read bit 7 set = busy; write data
    uint16_t read_status;  // base + 0xE00: bit 7 set = input byte waiting
};

extern SmpuPorts smpu_ports;
extern Mpu98Ports mpu98_ports;
extern Sb16Ports sb16_ports;

constexpr uint16_t SMPU_DEFAULT_BASE = 0xE0D0;
constexpr uint16_t MPU98_DEFAULT_DATA = 0xE0D0;
constexpr uint16_t SB16_DEFAULT_BASE = 0x20D2;
constexpr uint16_t RS232C_DATA_PORT = 0x30;
constexpr uint16_t RS232C_STATUS_PORT = 0x32;  // bit 0 TxRDY
constexpr uint16_t SYSTEM_PORT_B = 0x33;       // bit 6 clear: CS active

// Readiness tests before a byte interface is given up as stalled and the
// byte dropped (100 ms and more at 1 us per port access); once an interface
// is stalled, each wait tests it once until it is ready again.
constexpr uint32_t MIDI_READY_TEST_LIMIT = 100'000;
// Status reads of smpu_write_word before the word is dropped.
constexpr uint32_t SMPU_BUSY_READ_LIMIT = 0x7000;
// Input bytes a readiness test reads and discards before it reports busy.
constexpr uint32_t MIDI_INPUT_DISCARD_LIMIT = 4096;

// 1 after smpu_write_word timed out, until the S-MPU is seen not busy.
extern uint8_t smpu_stalled;

// Puts the port tables to their defaults and the queues, packers, f5_port
// and track_interface to their start state (queues unallocated; a block a
// queue had is kept in queue_spare_blocks for the next open).
void midi_out_reset();
// Blocks of the mpu98, rs232c and sb16 queues left by midi_out_reset.
extern uint8_t* queue_spare_blocks[3];
// Moves the port tables to the base an environment byte v gives.
void smpu_set_base(uint8_t v);
void mpu98_set_base(uint8_t v);
void sb16_set_base(uint8_t v);

// Interface for a channel byte: port A's, or port B's when dual_port is 2
// and bit 4 (0x10) is set.
uint8_t midi_route_channel(uint8_t channel_byte);

// Sends one byte of a track's message at interrupt time, through the track's
// track_interface entry; is_status marks a first byte, is_last a final one.
void midi_track_send(uint16_t track, uint8_t byte, uint8_t is_status, uint8_t is_last);
// Sends one byte to port 0 (A) or 1 (B) at once, waiting for the hardware
// (foreground only, timer interrupt masked).
void midi_port_send(uint8_t port, uint8_t byte);
// Empties the three queues one byte per queue per pass (end of a tick,
// interrupts enabled).
void midi_drain_queues();

// Queue a byte for an interface; a full queue first sends its oldest byte.
void mpu98_enqueue(uint8_t byte);
void rs232c_enqueue(uint8_t byte);
void sb16_enqueue(uint8_t byte);

// Writes a word to the S-MPU native data port and strobes it: 1 written,
// 0 when the busy bit stayed set for 28,672 reads (the word is lost; until
// the S-MPU is seen ready again each word gets one read).
int smpu_write_word(uint16_t word);

// Readiness of the byte interfaces (input bytes are read and discarded).
int mpu98_tx_ready();  // 0 ready, -1 busy
int rs232c_tx_ready();  // 0 ready, -1 busy
int sb16_tx_ready();   // 1 ready, 0 busy
// One byte from the SB16 read-data port after up to 28,672 polls of the
// read-status bit 7; 0xFF when none came.
uint8_t sb16_read_byte();
