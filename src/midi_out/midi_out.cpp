#include "midi_out.h"

#include "platform/platform.h"

OutputQueue mpu98_queue;
OutputQueue rs232c_queue;
OutputQueue sb16_queue;
SmpuPacker smpu_track_packer;
SmpuPacker smpu_foreground_packer;
uint8_t f5_port;
uint8_t track_interface[MIDI_MAX_TRACKS];
uint8_t smpu_stalled;
SmpuPorts smpu_ports = {0xE0D0, 0xE0D2, 0xE0D4, 0xE0D6, 0xE0D8, 0xE0DA};
Mpu98Ports mpu98_ports = {0xE0D0, 0xE0D2};
Sb16Ports sb16_ports = {0x20D2, 0x26D2, 0x2AD2, 0x2CD2, 0x2ED2};

namespace {

constexpr uint8_t MPU_STATUS_BUSY = 0x40;      // cannot accept a byte
constexpr uint8_t MPU_STATUS_NO_INPUT = 0x80;  // clear: an input byte waits
constexpr uint16_t MPU_INPUT_POLLS = 4096;
constexpr uint16_t SB16_POLLS = 0x7000;
constexpr uint16_t SMPU_STATUS_BUSY = 0x0008;

}  // namespace

void smpu_set_base(uint8_t v) {
    auto base = static_cast<uint16_t>(v << 8 | 0xD0);
    smpu_ports = SmpuPorts{base,
                           static_cast<uint16_t>(base + 2),
                           static_cast<uint16_t>(base + 4),
                           static_cast<uint16_t>(base + 6),
                           static_cast<uint16_t>(base + 8),
                           static_cast<uint16_t>(base + 0xA)};
}

void mpu98_set_base(uint8_t v) {
    auto data = static_cast<uint16_t>(v << 8 | 0xD0);
    mpu98_ports = Mpu98Ports{data, static_cast<uint16_t>(data + 2)};
}

void sb16_set_base(uint8_t v) {
    auto base = static_cast<uint16_t>(0x2000 | v);
    sb16_ports = Sb16Ports{base,
                           static_cast<uint16_t>(base + 0x600),
                           static_cast<uint16_t>(base + 0xA00),
                           static_cast<uint16_t>(base + 0xC00),
                           static_cast<uint16_t>(base + 0xE00)};
}

uint8_t* queue_spare_blocks[3];

void midi_out_reset() {
    // A block dropped here (a test resetting between runs) is kept for the
    // next open instead of being lost; the player itself resets only once.
    OutputQueue* queues[3] = {&mpu98_queue, &rs232c_queue, &sb16_queue};
    for (int i = 0; i < 3; ++i) {
        if (queues[i]->buffer && !queue_spare_blocks[i]) queue_spare_blocks[i] = queues[i]->buffer;
        *queues[i] = OutputQueue{};
    }
    smpu_track_packer = smpu_foreground_packer = SmpuPacker{};
    f5_port = 0;
    smpu_stalled = 0;
    for (uint8_t& t : track_interface) t = IF_MPU98;
    smpu_set_base(SMPU_DEFAULT_BASE >> 8);
    mpu98_set_base(MPU98_DEFAULT_DATA >> 8);
    sb16_set_base(SB16_DEFAULT_BASE & 0xFF);
}

uint8_t midi_route_channel(uint8_t channel_byte) {
    if (settings.dual_port == 2 && (channel_byte & 0x10)) return settings.port_b_interface;
    return settings.port_a_interface;
}

// ---- Readiness ---------------------------------------------------------------

int mpu98_tx_ready() {
    // Input the MPU-PC98 holds would block its output: read and discard it.
    // A device that never stops reporting input is reported busy.
    // Each round either discards a byte or polls in vain; a status bit that
    // keeps flickering is bounded like a byte that keeps coming.
    for (uint32_t rounds = 0; rounds < MIDI_INPUT_DISCARD_LIMIT; ++rounds) {
        if (port_in8(mpu98_ports.status) & MPU_STATUS_NO_INPUT) {
            return (port_in8(mpu98_ports.status) & MPU_STATUS_BUSY) ? -1 : 0;
        }
        for (uint16_t i = 0; i < MPU_INPUT_POLLS; ++i) {
            if (!(port_in8(mpu98_ports.status) & MPU_STATUS_NO_INPUT)) {
                port_in8(mpu98_ports.data);
                break;
            }
        }
    }
    return -1;
}

int rs232c_tx_ready() { return (port_in8(RS232C_STATUS_PORT) & 0x01) ? 0 : -1; }

uint8_t sb16_read_byte() {
    for (uint16_t i = 0; i < SB16_POLLS; ++i) {
        if (port_in8(sb16_ports.read_status) & 0x80) return port_in8(sb16_ports.read_data);
    }
    return 0xFF;
}

int sb16_tx_ready() {
    for (uint32_t discarded = 0; port_in8(sb16_ports.read_status) & 0x80; ++discarded) {
        if (discarded == MIDI_INPUT_DISCARD_LIMIT) return 0;
        sb16_read_byte();
    }
    return (port_in8(sb16_ports.write) & 0x80) ? 0 : 1;
}

// ---- Byte interfaces -----------------------------------------------------------

namespace {

enum ByteInterface { BYTE_MPU98, BYTE_RS232C, BYTE_SB16 };

OutputQueue& queue_of(ByteInterface b) {
    return b == BYTE_MPU98 ? mpu98_queue : b == BYTE_RS232C ? rs232c_queue : sb16_queue;
}

bool is_ready(ByteInterface b) {
    switch (b) {
    case BYTE_MPU98: return mpu98_tx_ready() == 0;
    case BYTE_RS232C: return rs232c_tx_ready() == 0;
    case BYTE_SB16: return sb16_tx_ready() == 1;
    }
    return false;
}

void write_byte(ByteInterface b, uint8_t byte) {
    switch (b) {
    case BYTE_MPU98: port_out8(mpu98_ports.data, byte); return;
    case BYTE_RS232C: port_out8(RS232C_DATA_PORT, byte); return;
    case BYTE_SB16: port_out8(sb16_ports.write, byte); return;
    }
}

// Waits for the interface to be ready: true when it is. The wait is bounded
// so that a device that stopped taking bytes cannot hang the player; after
// one full wait ran out, the interface counts as stalled and each later
// wait tests it once until it takes a byte again.
bool wait_ready(ByteInterface b) {
    OutputQueue& q = queue_of(b);
    uint32_t tests = q.stalled ? 1 : MIDI_READY_TEST_LIMIT;
    for (uint32_t i = 0; i < tests; ++i) {
        if (is_ready(b)) {
            q.stalled = 0;
            return true;
        }
    }
    q.stalled = 1;
    return false;
}

// Takes the oldest queued byte off the queue: written to the interface, or
// lost when the interface stalled.
void take_oldest(OutputQueue& q, ByteInterface b, bool wrote) {
    if (wrote) write_byte(b, q.buffer[q.read_index]);
    if (++q.read_index == q.size) q.read_index = 0;
    --q.count;
}

void enqueue(ByteInterface b, uint8_t byte) {
    OutputQueue& q = queue_of(b);
    if (!q.buffer) return;  // interface never opened: nothing routes here
    if (q.count == q.size) take_oldest(q, b, wait_ready(b));
    q.buffer[q.write_index] = byte;
    if (++q.write_index == q.size) q.write_index = 0;
    ++q.count;
}

void send_direct(ByteInterface b, uint8_t byte) {
    if (wait_ready(b)) write_byte(b, byte);
}

}  // namespace

void mpu98_enqueue(uint8_t byte) { enqueue(BYTE_MPU98, byte); }
void rs232c_enqueue(uint8_t byte) { enqueue(BYTE_RS232C, byte); }
void sb16_enqueue(uint8_t byte) { enqueue(BYTE_SB16, byte); }

void midi_drain_queues() {
    constexpr ByteInterface order[3] = {BYTE_MPU98, BYTE_RS232C, BYTE_SB16};
    // Passes in a row in which a queue's interface was not ready; past the
    // bound (one test on a stalled interface) its bytes are dropped.
    uint32_t not_ready[3] = {0, 0, 0};
    while (mpu98_queue.count || rs232c_queue.count || sb16_queue.count) {
        for (int i = 0; i < 3; ++i) {
            OutputQueue& q = queue_of(order[i]);
            if (!q.count) continue;
            disable_interrupts();
            if (is_ready(order[i])) {
                take_oldest(q, order[i], true);
                q.stalled = 0;
                not_ready[i] = 0;
            } else if (++not_ready[i] >= (q.stalled ? 1 : MIDI_READY_TEST_LIMIT)) {
                q.stalled = 1;
                q.count = 0;
                q.read_index = q.write_index;
            }
            enable_interrupts();
        }
    }
}

// ---- S-MPU ---------------------------------------------------------------------

int smpu_write_word(uint16_t word) {
    // A stalled S-MPU gets one status read per word, so that a tick full of
    // words does not keep interrupts off for seconds.
    uint32_t reads = smpu_stalled ? 1 : SMPU_BUSY_READ_LIMIT;
    for (uint32_t i = 0; i < reads; ++i) {
        if (!(port_in16(smpu_ports.native_status) & SMPU_STATUS_BUSY)) {
            smpu_stalled = 0;
            port_out16(smpu_ports.native_data, word);
            port_out16(smpu_ports.native_strobe, 0x0001);
            return 1;
        }
    }
    smpu_stalled = 1;
    return 0;
}

// ---- Track and foreground sends --------------------------------------------------

namespace {

// Message type in the high byte, channel in the low byte.
uint16_t smpu_status_word(uint8_t byte) {
    return static_cast<uint16_t>((byte & 0xF0) << 8 | (byte & 0x0F));
}

// The low-byte bit that sends a status word to the S-MPU's port B.
uint16_t smpu_port_bit(uint8_t interface) { return interface == IF_SMPU_B ? 0x0010 : 0x0000; }

uint8_t f5_select_byte(uint8_t interface) { return interface == IF_RS232C_32CH_A ? 0x01 : 0x02; }

}  // namespace

void midi_track_send(uint16_t track, uint8_t byte, uint8_t is_status, uint8_t is_last) {
    if (track >= MIDI_MAX_TRACKS) return;
    uint8_t interface = track_interface[track];
    SmpuPacker& p = smpu_track_packer;
    switch (interface) {
    case IF_MPU98: mpu98_enqueue(byte); return;
    case IF_RS232C: rs232c_enqueue(byte); return;
    case IF_SB16: sb16_enqueue(byte); return;
    case IF_RS232C_32CH_A:
    case IF_RS232C_32CH_B:
        if (f5_port != interface) {
            rs232c_enqueue(0xF5);
            rs232c_enqueue(f5_select_byte(interface));
            f5_port = interface;
        }
        rs232c_enqueue(byte);
        return;
    case IF_SMPU_A:
    case IF_SMPU_B:
        if (is_status) {
            // On this path even an F7 status word carries port B's bit.
            uint16_t word = byte == 0xF7 ? 0xF700 : smpu_status_word(byte);
            smpu_write_word(static_cast<uint16_t>(word | smpu_port_bit(interface)));
            p.pending = 0;
        } else if (!p.pending) {
            p.pending_word = static_cast<uint16_t>(byte << 8);
            if (is_last) {
                smpu_write_word(p.pending_word);
            } else {
                p.pending = 1;
            }
        } else {
            p.pending_word |= byte;
            smpu_write_word(p.pending_word);
            p.pending = 0;
        }
        return;
    default: return;
    }
}

void midi_port_send(uint8_t port, uint8_t byte) {
    uint8_t interface = port == 0 ? settings.port_a_interface : settings.port_b_interface;
    SmpuPacker& p = smpu_foreground_packer;
    switch (interface) {
    case IF_MPU98: send_direct(BYTE_MPU98, byte); return;
    case IF_RS232C: send_direct(BYTE_RS232C, byte); return;
    case IF_SB16: send_direct(BYTE_SB16, byte); return;
    case IF_RS232C_32CH_A:
    case IF_RS232C_32CH_B:
        if (f5_port != interface) {
            send_direct(BYTE_RS232C, 0xF5);
            send_direct(BYTE_RS232C, f5_select_byte(interface));
            f5_port = interface;
        }
        send_direct(BYTE_RS232C, byte);
        return;
    case IF_SMPU_A:
    case IF_SMPU_B:
        if (byte == 0xF7) {
            smpu_write_word(p.pending ? (p.pending_word | 0xF7) : 0xF700);
            p.pending = 0;
        } else if (byte >= 0x80) {
            smpu_write_word(static_cast<uint16_t>(smpu_status_word(byte) | smpu_port_bit(interface)));
            p.pending = 0;
        } else if (!p.pending) {
            p.pending_word = static_cast<uint16_t>(byte << 8);
            p.pending = 1;
        } else {
            smpu_write_word(static_cast<uint16_t>(p.pending_word | byte));
            p.pending = 0;
        }
        return;
    default: return;
    }
}
