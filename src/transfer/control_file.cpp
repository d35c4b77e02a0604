#include "control_file.h"

#include "config/shift_jis.h"
#include "midi_out/midi_out.h"
#include "midi_out/player_settings.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "song/song.h"
#include "transfer/keys.h"

namespace {

constexpr int BANNER_COLUMN = 3;
constexpr int BANNER_ROW = 3;
constexpr int BANNER_LENGTH = 16;
constexpr TextAttribute BANNER_ATTRIBUTE = ATTR_REVERSE | 4;  // red, reversed
constexpr TextAttribute PLAIN_ATTRIBUTE = 7;

// Length of the directory part: everything up to the last path separator
// (backslash) or drive colon. The trail byte of a double-byte character may
// be 0x5C, so the scan steps over whole characters, as DOS does.
size_t directory_length(const char* path) {
    size_t length = 0;
    for (size_t i = 0; path[i] != '\0'; ++i) {
        auto byte = static_cast<uint8_t>(path[i]);
        if (is_sjis_lead(byte) && path[i + 1] != '\0') {
            ++i;
        } else if (byte == '\\' || byte == ':') {
            length = i + 1;
        }
    }
    return length;
}

const char* header_name(ControlFileKind which) {
    switch (which) {
    case CONTROL_CM6: return rcp_header.cm6_name;
    case CONTROL_GSD_B: return rcp_header.gsd_b_name;
    default: return rcp_header.gsd_name;
    }
}

}  // namespace

int control_file_path(const char* song_path, ControlFileKind which, char* out, size_t size) {
    const char* name = header_name(which);
    const int name_length = rcp_name_bytes();
    if (size == 0) return -1;
    out[0] = '\0';
    size_t length = directory_length(song_path);
    if (length >= size) return -1;
    for (size_t i = 0; i < length; ++i) out[i] = song_path[i];
    size_t name_start = length;
    bool trail = false;  // the byte is the second of a double-byte character
    for (int i = 0; i < name_length; ++i) {
        auto byte = static_cast<uint8_t>(name[i]);
        if (byte == '\0') break;
        if (!trail && byte == ' ') continue;
        // The file is looked for beside the song only: a name that carries
        // its own directory or drive is refused.
        if (!trail && (byte == '\\' || byte == ':' || byte == '/')) {
            out[0] = '\0';
            return -1;
        }
        if (length + 1 >= size) {
            out[0] = '\0';
            return -1;
        }
        out[length++] = static_cast<char>(byte);
        trail = !trail && is_sjis_lead(byte);
    }
    out[length] = '\0';
    if (length == name_start) {
        out[0] = '\0';
        return -1;
    }
    return 0;
}

int read_control_file(const char* path, uint8_t* buffer, uint32_t size) {
    uint16_t handle = 0;
    if (dos_open(path, &handle) != DOS_OK) return -1;
    uint32_t total = 0;
    while (total < size) {
        uint32_t got = 0;
        if (dos_read(handle, buffer + total, size - total, &got) != DOS_OK || got == 0) break;
        total += got;
    }
    dos_close(handle);
    return total == size ? 0 : -1;
}

void show_transfer_banner(const char* text) {
    con_window(1, 1, TEXT_COLUMNS, TEXT_ROWS);
    con_goto(BANNER_COLUMN, BANNER_ROW);
    con_attr(BANNER_ATTRIBUTE);
    con_puts(text);
    con_attr(PLAIN_ATTRIBUTE);
}

void clear_transfer_banner() {
    con_window(1, 1, TEXT_COLUMNS, TEXT_ROWS);
    con_goto(BANNER_COLUMN, BANNER_ROW);
    con_attr(PLAIN_ATTRIBUTE);
    for (int i = 0; i < BANNER_LENGTH; ++i) con_putch(' ');
}

int poll_transfer_keys() {
    const uint8_t character = key_char(key_bios(KEY_BIOS_POLL));
    if (character == CHAR_ESC) return TRANSFER_ESC;
    if (character == CHAR_SPACE) return TRANSFER_SPACE;
    return TRANSFER_SENT;
}

int transfer_control_file(const char* song_path, ControlFileKind which, uint32_t image_size,
                          const char* banner, int (*send_blocks)(const uint8_t* image)) {
    const char* name = header_name(which);
    bool blank = true;
    for (int i = 0; i < rcp_name_bytes(); ++i) blank = blank && name[i] == ' ';
    if (blank) return TRANSFER_NOTHING;

    char path[DOS_PATH_MAX];
    if (control_file_path(song_path, which, path, sizeof path) != 0) return TRANSFER_NOTHING;
    auto* image = static_cast<uint8_t*>(far_alloc(image_size));
    if (!image) return TRANSFER_NOTHING;
    if (read_control_file(path, image, image_size) != 0) {
        far_free(image);
        return TRANSFER_NOTHING;
    }

    show_transfer_banner(banner);
    int result = send_blocks(image);
    if (result == TRANSFER_SENT) clear_transfer_banner();
    far_free(image);
    return result;
}

uint8_t transfer_port(uint8_t setting) { return settings.dual_port == 2 && setting == 1 ? 1 : 0; }

void dt1_begin(Dt1Message& message, uint8_t port, uint8_t model, RolandAddress address) {
    message.port = port;
    message.sum = 0;
    for (uint8_t byte : {uint8_t{0xF0}, uint8_t{0x41}, uint8_t{0x10}, model, uint8_t{0x12}}) {
        midi_port_send(port, byte);
    }
    dt1_data(message, static_cast<uint8_t>((address >> 14) & 0x7F));
    dt1_data(message, static_cast<uint8_t>((address >> 7) & 0x7F));
    dt1_data(message, static_cast<uint8_t>(address & 0x7F));
}

void dt1_data(Dt1Message& message, uint8_t byte) {
    // A data byte with bit 7 set would end the exclusive message on the
    // module's side; a damaged file must not turn its bytes into commands.
    auto data = static_cast<uint8_t>(byte & 0x7F);
    midi_port_send(message.port, data);
    message.sum = static_cast<uint8_t>(message.sum + data);
}

void dt1_data_bytes(Dt1Message& message, const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) dt1_data(message, bytes[i]);
}

void dt1_end(Dt1Message& message) {
    midi_port_send(message.port, static_cast<uint8_t>((0u - message.sum) & 0x7F));
    midi_port_send(message.port, 0xF7);
}
