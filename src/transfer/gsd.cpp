#include "gsd.h"

#include <utility>

#include "control_file.h"
#include "midi_out/midi_out.h"
#include "midi_out/midi_reset.h"
#include "midi_out/player_settings.h"
#include "platform/platform.h"
#include "song/song.h"

GsdTransfer gsd_transfer;

namespace {

constexpr RolandAddress PART_BULK_BASE = roland_address(0x48, 0x01, 0x10);
constexpr uint32_t PART_BULK_STRIDE = 224;  // bulk bytes per part block
constexpr uint32_t PART_SECOND_MESSAGE = 128;
constexpr uint32_t DRUM_GROUPS = 82;
constexpr uint32_t DRUM_GROUPS_FIRST = 37;  // groups in the first message of a value
constexpr uint32_t PART_VOICE_RESERVE = 0x79;

uint8_t gsd_port() {
    return gsd_transfer.own_port != 0 ? static_cast<uint8_t>(gsd_transfer.own_port - 1) : transfer_port(settings.gsd_port);
}

// A name of anything but blanks (a header never loaded holds zero bytes).
bool named(const char* name) {
    for (int i = 0; i < rcp_name_bytes() && name[i] != '\0'; ++i) {
        if (name[i] != ' ') return true;
    }
    return false;
}

int send_gsd_one(const char* song_path, ControlFileKind which, uint8_t own_port) {
    gsd_transfer = GsdTransfer{};
    gsd_transfer.own_port = own_port;
    return transfer_control_file(song_path, which, GSD_IMAGE_SIZE, "GSD FILE SENDING", send_gsd_blocks);
}

void send_zeros(Dt1Message& message, int count) {
    for (int i = 0; i < count; ++i) dt1_data(message, 0x00);
}

// nib r[first] ... nib r[last].
void send_nibble_range(Dt1Message& message, const uint8_t* record, int first, int last) {
    for (int i = first; i <= last; ++i) send_nibbles(record[i], message);
}

// First bulk message of a part: 128 data bytes.
void send_part_first(const uint8_t* r, RolandAddress address) {
    Dt1Message message{};
    dt1_begin(message, gsd_port(), ROLAND_MODEL_GS, address);
    send_nibbles(r[0x00], message);
    send_nibbles(r[0x01], message);
    for (int i = 0; i < 4; ++i) dt1_data(message, 0x0F);
    send_nibbles(r[0x02], message);
    uint8_t mode = 0;
    if (r[0x13] == 1) mode |= 0x08;
    if (r[0x15] == 1) mode |= 0x03;
    if (r[0x15] == 2) mode |= 0x05;
    dt1_data(message, mode);
    dt1_data(message, r[0x14]);
    send_nibbles(r[0x16], message);
    dt1_data(message, r[0x17]);
    dt1_data(message, r[0x18]);
    for (int i : {0x19, 0x1C, 0x1A, 0x1B, 0x1D, 0x1E}) send_nibbles(r[i], message);
    send_nibble_range(message, r, 0x21, 0x2A);
    send_zeros(message, 4);
    send_nibble_range(message, r, 0x2B, 0x36);
    send_nibbles(r[0x1F], message);
    send_nibbles(r[0x20], message);
    send_nibble_range(message, r, 0x37, 0x39);
    send_zeros(message, 2);
    send_nibble_range(message, r, 0x3A, 0x44);
    send_zeros(message, 2);
    send_nibble_range(message, r, 0x45, 0x4C);
    dt1_end(message);
}

// Second bulk message of a part: 96 data bytes.
void send_part_second(const uint8_t* r, RolandAddress address) {
    Dt1Message message{};
    dt1_begin(message, gsd_port(), ROLAND_MODEL_GS, address);
    send_nibble_range(message, r, 0x4D, 0x50);
    dt1_data(message, 0x04);
    dt1_data(message, 0x00);
    send_nibble_range(message, r, 0x51, 0x5B);
    dt1_data(message, 0x04);
    dt1_data(message, 0x00);
    send_nibble_range(message, r, 0x5C, 0x65);
    send_zeros(message, 2);
    send_nibble_range(message, r, 0x66, 0x70);
    send_zeros(message, 2);
    send_nibble_range(message, r, 0x71, 0x78);
    dt1_end(message);
}

}  // namespace

uint8_t gs_part_block(int p) {
    if (p == 9) return 0;
    return static_cast<uint8_t>(p < 9 ? p + 1 : p);
}

void send_nibbles(uint8_t byte, Dt1Message& message) {
    dt1_data(message, static_cast<uint8_t>((byte >> 4) & 0x0F));
    dt1_data(message, static_cast<uint8_t>(byte & 0x0F));
}

int send_gs_tuning(const uint8_t* image) {
    uint16_t v = static_cast<uint16_t>(image[GSD_FINE_TUNING + 1] * 256 + image[GSD_FINE_TUNING]);
    auto f1 = static_cast<uint8_t>((v >> 7) & 0x7F);
    auto f2 = static_cast<uint8_t>(v & 0x7F);
    // The coarse value is a data byte: only its low 7 bits can go out.
    auto k = static_cast<uint8_t>(image[GSD_COARSE_TUNING] & 0x7F);
    const uint8_t port = gsd_port();
    for (uint8_t n = 0; n < 16; ++n) {
        if (int key = poll_transfer_keys(); key != TRANSFER_SENT) return key;
        // RPN 0-1 (fine tuning) MSB and LSB, then RPN 0-2 (coarse tuning),
        // all after one status byte.
        const uint8_t bytes[] = {static_cast<uint8_t>(0xB0 | n), 0x65, 0x00, 0x64, 0x01, 0x06, f1,
                                 0x26, f2, 0x64, 0x02, 0x06, k};
        for (uint8_t byte : bytes) midi_port_send(port, byte);
    }
    return TRANSFER_SENT;
}

int send_gs_block(const uint8_t* image, uint32_t offset, uint32_t length, uint8_t aH, uint8_t aM,
                  uint8_t aL) {
    if (int key = poll_transfer_keys(); key != TRANSFER_SENT) return key;
    Dt1Message message{};
    dt1_begin(message, gsd_port(), ROLAND_MODEL_GS, roland_address(aH, aM, aL));
    dt1_data_bytes(message, image + offset, length);
    dt1_end(message);
    return TRANSFER_SENT;
}

int send_gs_part(const uint8_t* image, uint32_t offset, uint32_t address) {
    if (int key = poll_transfer_keys(); key != TRANSFER_SENT) return key;
    const uint8_t* record = image + offset;
    send_part_first(record, address);
    delay_ms(TRANSFER_GAP_MS);
    send_part_second(record, address + PART_SECOND_MESSAGE);
    gsd_transfer.voice_reserve[gs_part_block(gsd_transfer.part_counter & 0x0F)] = record[PART_VOICE_RESERVE];
    return TRANSFER_SENT;
}

int send_gs_drum_map(const uint8_t* image, uint32_t offset, uint8_t base) {
    if (int key = poll_transfer_keys(); key != TRANSFER_SENT) return key;
    // Value j of every group goes to its own pair of address blocks.
    constexpr uint8_t steps[4] = {0, 4, 6, 8};
    for (uint32_t j = 0; j < 4; ++j) {
        const auto block = static_cast<uint8_t>(base + steps[j]);
        Dt1Message message{};
        dt1_begin(message, gsd_port(), ROLAND_MODEL_GS, roland_address(0x49, block, 0x00));
        send_zeros(message, 54);
        for (uint32_t k = 0; k < DRUM_GROUPS_FIRST; ++k) send_nibbles(image[offset + 4 * k + j], message);
        dt1_end(message);
        delay_ms(TRANSFER_GAP_MS);

        dt1_begin(message, gsd_port(), ROLAND_MODEL_GS, roland_address(0x49, static_cast<uint8_t>(block + 1), 0x00));
        for (uint32_t k = DRUM_GROUPS_FIRST; k < DRUM_GROUPS; ++k) send_nibbles(image[offset + 4 * k + j], message);
        send_zeros(message, 38);
        dt1_end(message);
        delay_ms(TRANSFER_GAP_MS);
    }
    return TRANSFER_SENT;
}

int send_gs_voice_reserve() {
    if (int key = poll_transfer_keys(); key != TRANSFER_SENT) return key;
    Dt1Message message{};
    dt1_begin(message, gsd_port(), ROLAND_MODEL_GS, roland_address(0x40, 0x01, 0x10));
    dt1_data_bytes(message, gsd_transfer.voice_reserve, 16);
    dt1_end(message);
    return TRANSFER_SENT;
}

int send_gsd_blocks(const uint8_t* image) {
    if (gsd_transfer.own_port != 0) {
        send_gs_reset_port(gsd_port());
    } else {
        send_gs_reset();
    }
    delay_ms(TRANSFER_GAP_MS);
    int r = send_gs_tuning(image);
    if (r != TRANSFER_SENT) return r;
    delay_ms(TRANSFER_GAP_MS);

    struct MasterBlock {
        uint32_t offset;
        uint32_t length;
        uint8_t aM, aL;
    };
    constexpr MasterBlock masters[] = {
        {GSD_MASTER_VOLUME, 1, 0x00, 0x04},
        {GSD_MASTER_KEY_SHIFT, 1, 0x00, 0x06},
        {GSD_REVERB, 7, 0x01, 0x30},
        {GSD_CHORUS, 8, 0x01, 0x38},
    };
    for (const MasterBlock& b : masters) {
        r = send_gs_block(image, b.offset, b.length, 0x40, b.aM, b.aL);
        if (r != TRANSFER_SENT) return r;
        delay_ms(TRANSFER_GAP_MS);
    }

    for (uint8_t p = 0; p < 16; ++p) {
        gsd_transfer.part_counter = p;
        RolandAddress address = PART_BULK_BASE + PART_BULK_STRIDE * gs_part_block(p);
        r = send_gs_part(image, GSD_PARTS + GSD_PART_SIZE * p, address);
        if (r != TRANSFER_SENT) return r;
        delay_ms(TRANSFER_GAP_MS);
    }

    for (auto [offset, base] : {std::pair<uint32_t, uint8_t>{GSD_DRUM_MAP_1, 0x02}, {GSD_DRUM_MAP_2, 0x12}}) {
        r = send_gs_drum_map(image, offset, base);
        if (r != TRANSFER_SENT) return r;
        delay_ms(TRANSFER_GAP_MS);
    }

    r = send_gs_voice_reserve();
    if (r != TRANSFER_SENT) return r;
    delay_ms(TRANSFER_GAP_MS);
    return TRANSFER_SENT;
}

// "GSD FILE SENDING" stands at column 3, row 3 while the messages go out.
int send_gsd_file(const char* song_path) {
    const bool a = named(rcp_header.gsd_name);
    const bool b = rcp_header.form == RCP_FORM_3 && named(rcp_header.gsd_b_name);
    if (!b) return send_gsd_one(song_path, CONTROL_GSD, 0);
    if (!a) return send_gsd_one(song_path, CONTROL_GSD_B, 0);
    // Port B's file has no port of its own while only port A is in use: it
    // is not sent over port A's settings.
    if (settings.dual_port != 2) return send_gsd_one(song_path, CONTROL_GSD, 1);
    int r = send_gsd_one(song_path, CONTROL_GSD, 1);
    if (r == TRANSFER_ESC || r == TRANSFER_SPACE) return r;
    int r2 = send_gsd_one(song_path, CONTROL_GSD_B, 2);
    if (r2 == TRANSFER_ESC || r2 == TRANSFER_SPACE) return r2;
    return r == TRANSFER_SENT || r2 == TRANSFER_SENT ? TRANSFER_SENT : TRANSFER_NOTHING;
}
