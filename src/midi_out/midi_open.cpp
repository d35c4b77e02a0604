#include "midi_open.h"

#include "midi_out.h"
#include "platform/platform.h"
#include "song/playback_state.h"

namespace {

constexpr uint8_t MPU_STATUS_BUSY = 0x40;
constexpr uint8_t MPU_STATUS_NO_INPUT = 0x80;
constexpr uint8_t MPU_ACK = 0xFE;
constexpr uint16_t SMPU_POLLS = 256;
constexpr uint16_t MPU98_POLLS = 4096;
// Polls for an input byte while flushing, on either card.
constexpr uint16_t INPUT_FLUSH_POLLS = 256;
// Status reads of each wait of the S-MPU native start; a card that never
// shows its bit counts as not found.
constexpr uint32_t SMPU_START_WAIT_LIMIT = 100'000;
// io_delay pauses before each 8251 write: its recovery time between writes.
constexpr int USART_WRITE_PAUSE = 16;

// Polls the compatible status port until an input byte waits (bit 7 clear).
bool input_waiting(uint16_t status_port, uint16_t polls) {
    for (uint16_t i = 0; i < polls; ++i) {
        if (!(port_in8(status_port) & MPU_STATUS_NO_INPUT)) return true;
    }
    return false;
}

// Sends a command to an MPU-401-style status port and reads its acknowledge.
bool send_command(uint16_t data_port, uint16_t status_port, uint8_t command, uint16_t polls) {
    bool can_write = false;
    for (uint16_t i = 0; i < polls && !can_write; ++i) {
        can_write = !(port_in8(status_port) & MPU_STATUS_BUSY);
    }
    if (!can_write) return false;
    disable_interrupts();
    port_out8(status_port, command);
    bool acked = input_waiting(status_port, polls) && port_in8(data_port) == MPU_ACK;
    enable_interrupts();
    return acked;
}

// Two passes of: input flushed, then up to 10 tries of the command. Only
// the waits of the command send itself take command_polls (the MPU-PC98's
// are longer); the flush polls INPUT_FLUSH_POLLS times on either card.
bool compatible_handshake(uint16_t data_port, uint16_t status_port, uint8_t command,
                          uint16_t command_polls) {
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 32; ++i) {
            if (input_waiting(status_port, INPUT_FLUSH_POLLS)) {
                port_in8(data_port);
                port_in8(data_port);
            }
        }
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (send_command(data_port, status_port, command, command_polls)) return true;
            if (input_waiting(status_port, INPUT_FLUSH_POLLS)) port_in8(data_port);
        }
        delay_ms(100);
    }
    return false;
}

void read_env_base(const char* name, void (*set_base)(uint8_t)) {
    uint8_t v;
    if (env_port_byte(dos_getenv(name), &v) == 0) set_base(v);
}

// Bits 9-13 of the native status word read back inverted after the
// inverted value is written: only an S-MPU does that.
bool smpu_probe() {
    uint16_t v = port_in16(smpu_ports.native_status);
    port_out16(smpu_ports.native_status, static_cast<uint16_t>(((v >> 9) & 0x1F) ^ 0x1F));
    delay_ms(50);
    uint16_t w = port_in16(smpu_ports.native_status);
    port_out16(smpu_ports.native_status, static_cast<uint16_t>(v & 0x3E00));
    return ((w & 0x3E00) ^ (v & 0x3E00)) == 0x3E00;
}

// Reads port each time the status shows ready_bit clear, until it is set.
bool smpu_read_until(uint16_t port, uint16_t ready_bit) {
    for (uint32_t i = 0; i < SMPU_START_WAIT_LIMIT; ++i) {
        if (port_in16(smpu_ports.native_status) & ready_bit) return true;
        port_in16(port);
    }
    return false;
}

bool smpu_native_start() {
    if (!smpu_write_word(0xED00)) return false;
    delay_ms(200);
    if (port_in16(smpu_ports.native_status) & 0x0020) port_out16(smpu_ports.native_word, 0);
    if (port_in16(smpu_ports.native_status) & 0x0040) port_in16(smpu_ports.native_data);
    if (!smpu_read_until(smpu_ports.native_data, 0x0001)) return false;
    if (port_in16(smpu_ports.native_status) & 0x0080) port_in16(smpu_ports.native_word);
    if (!smpu_read_until(smpu_ports.native_word, 0x0002)) return false;
    if (port_in16(smpu_ports.native_status) & 0x0100) port_in16(smpu_ports.native_strobe);
    return smpu_read_until(smpu_ports.native_strobe, 0x0004);
}

bool allocate_queue(OutputQueue& q, uint8_t*& spare) {
    if (!q.buffer && spare) {
        q.buffer = spare;
        q.spare_block = 1;
        spare = nullptr;
    }
    if (!q.buffer) {
        q.buffer = static_cast<uint8_t*>(far_alloc(MIDI_QUEUE_SIZE));
        if (!q.buffer) return false;
    }
    q.size = MIDI_QUEUE_SIZE;
    q.count = q.read_index = q.write_index = 0;
    q.stalled = 0;
    return true;
}

// The serial port opened, with CS active now or 100 ms later.
bool rs232c_open_active() {
    if (rs232c_open() != 0) return false;
    if (rs232c_cs_active()) return true;
    delay_ms(100);
    return rs232c_cs_active() == 1;
}

bool open_interface(uint8_t interface) {
    switch (interface) {
    case IF_MPU98: return mpu98_detect() == 0 && mpu98_open() == 0;
    case IF_RS232C:
    case IF_RS232C_32CH_A:
    case IF_RS232C_32CH_B: return rs232c_open_active();
    case IF_SB16: return sb16_open(1) == 1;
    case IF_SMPU_A:
    case IF_SMPU_B: return smpu_detect() == 1;
    default: return false;
    }
}

bool is_smpu(uint8_t interface) { return interface == IF_SMPU_A || interface == IF_SMPU_B; }
bool is_32ch(uint8_t interface) {
    return interface == IF_RS232C_32CH_A || interface == IF_RS232C_32CH_B;
}

int probe_interfaces() {
    PlayerSettings& s = settings;
    if (smpu_detect() == 1) {
        s.interface_count = 2;
        s.dual_port = 2;
        s.port_a_interface = IF_SMPU_A;
        s.port_b_interface = IF_SMPU_B;
        return 0;
    }
    if (mpu98_detect() == 0) {
        if (mpu98_open() != 0) return 9;
        s.interface_count = 1;
        s.dual_port = 0;
        s.port_a_interface = IF_MPU98;
    }
    if (sb16_open(1) == 1) {
        if (++s.interface_count == 2) {
            s.dual_port = 2;
            s.port_b_interface = IF_SB16;
            return 0;
        }
        s.dual_port = 0;
        s.port_a_interface = IF_SB16;
    }
    if (rs232c_open() != 0) return 9;
    if (!rs232c_cs_active()) {
        delay_ms(100);
        if (!rs232c_cs_active() && s.interface_count == 0) return 9;
    }
    if (++s.interface_count == 2) {
        s.dual_port = 2;
        s.port_b_interface = IF_RS232C;
    } else {
        s.dual_port = 0;
        s.port_a_interface = IF_RS232C;
    }
    return 0;
}

}  // namespace

int env_port_byte(const char* value, uint8_t* out) {
    if (!value) return -1;
    const char* p = value;
    while (*p && *p != 'A' && *p != 'a') ++p;
    if (!*p || !p[1] || !p[2]) return -1;
    auto digit = [](char c) -> uint8_t {
        if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
        if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
        if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
        return 0;
    };
    *out = static_cast<uint8_t>(digit(p[1]) << 4 | digit(p[2]));
    return 0;
}

int smpu_detect() {
    read_env_base("SMPU", smpu_set_base);
    smpu_stalled = 0;  // a fresh start gets the full wait
    if (!smpu_probe()) return 0;
    if (!compatible_handshake(smpu_ports.compat_data, smpu_ports.compat_status, MPU_ACK,
                              SMPU_POLLS)) {
        return 0;
    }
    return smpu_native_start() ? 1 : 0;
}

int mpu98_detect() {
    read_env_base("MPU", mpu98_set_base);
    return compatible_handshake(mpu98_ports.data, mpu98_ports.status, 0xFF, MPU98_POLLS) ? 0 : 2;
}

int mpu98_open() {
    delay_ms(100);
    if (!send_command(mpu98_ports.data, mpu98_ports.status, 0x3F, MPU98_POLLS)) return -1;
    return allocate_queue(mpu98_queue, queue_spare_blocks[0]) ? 0 : -2;
}

int sb16_open(int flag) {
    read_env_base("BLASTER", sb16_set_base);
    port_out8(sb16_ports.reset, 1);
    delay_ms(3);
    port_out8(sb16_ports.reset, 0);
    // The DSP answers its reset with 0xAA. A read that finds no byte within
    // its polls ends the wait: a DSP that does not answer is not there.
    bool seen = false;
    for (uint16_t i = 0; i < 0x7000 && !seen; ++i) {
        bool byte_ready = false;
        for (uint16_t j = 0; j < 0x7000 && !byte_ready; ++j) {
            byte_ready = port_in8(sb16_ports.read_status) & 0x80;
        }
        if (!byte_ready) break;
        seen = port_in8(sb16_ports.read_data) == 0xAA;
    }
    if (flag == 0) {
        port_out8(sb16_ports.write, 0x00);
        if (sb16_queue.spare_block) {
            queue_spare_blocks[2] = sb16_queue.buffer;
        } else if (sb16_queue.buffer) {
            far_free(sb16_queue.buffer);
        }
        sb16_queue = OutputQueue{};
        return 1;
    }
    if (!seen) return 0;
    port_out8(sb16_ports.write, 0x34);
    return allocate_queue(sb16_queue, queue_spare_blocks[2]) ? 1 : 0;
}

int rs232c_open() {
    // Counter 2 divides the timer clock down to the bit rate (x1 clock).
    static constexpr uint8_t divisors[2][2] = {{79, 64}, {64, 52}};  // [38400][8 MHz family]
    uint8_t divisor = divisors[settings.rs232c_38400 ? 1 : 0][playback.timer_clock_8mhz ? 1 : 0];
    // Three dummy writes, internal reset, mode 0x4D (async x1, 8 data bits,
    // no parity, 1 stop bit), command 0x35 (TxEN, RxE, error reset, RTS).
    constexpr uint8_t usart_setup[] = {0x00, 0x00, 0x00, 0x40, 0x4D, 0x35};
    for (uint8_t word : usart_setup) {
        for (int i = 0; i < USART_WRITE_PAUSE; ++i) io_delay();
        port_out8(RS232C_STATUS_PORT, word);
    }
    port_out8(0x77, 0xB6);
    port_out8(0x75, divisor);
    port_out8(0x75, 0);
    return allocate_queue(rs232c_queue, queue_spare_blocks[1]) ? 0 : -1;
}

int rs232c_cs_active() { return (port_in8(SYSTEM_PORT_B) & 0x40) ? 0 : 1; }

int midi_open_interfaces() {
    PlayerSettings& s = settings;
    if (s.interface_count == 0) return probe_interfaces();
    if (!open_interface(s.port_a_interface)) return 9;
    if (s.dual_port == 2) {
        uint8_t b = s.port_b_interface;
        bool opened_with_a = (is_smpu(b) && is_smpu(s.port_a_interface)) || is_32ch(b);
        if (!opened_with_a && !open_interface(b)) return 9;
    }
    return 0;
}

void midi_close_interfaces() {
    smpu_detect();
    mpu98_detect();
    sb16_open(0);
}
