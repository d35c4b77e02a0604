#include "config/config.h"

#include <cstdio>
#include <cstring>

#include "config/shift_jis.h"
#include "platform/platform.h"

ConfigData config;
ConfigReader config_reader;

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '='; }

// -1 at the end of the file, else the next byte; refills the read buffer
// from the open file when it has been used up.
int reader_next_byte() {
    ConfigReader& r = config_reader;
    if (r.ended) return -1;
    if (r.position >= r.length) {
        uint32_t got = 0;
        if (!r.buffer || dos_read(r.handle, r.buffer, CONFIG_BUFFER_SIZE, &got) != DOS_OK || got == 0) {
            r.ended = true;
            return -1;
        }
        r.data = r.buffer;
        r.length = got;
        r.position = 0;
    }
    return r.data[r.position++];
}

// The key of line (its field 0) equals prefix followed by a decimal number in
// 1 ... count, written as "%d" writes it; that number, or 0.
int numbered_key(const char* key, const char* prefix, int count) {
    char name[16];
    for (int n = 1; n <= count; ++n) {
        std::snprintf(name, sizeof name, "%s%d", prefix, n);
        if (std::strcmp(key, name) == 0) return n;
    }
    return 0;
}

// Start of the text after the key and its separators; at the line's end
// when nothing follows.
const char* value_start(const char* line) {
    const char* p = line;
    while (is_separator(*p)) ++p;
    while (*p && !is_separator(*p)) ++p;
    while (is_separator(*p)) ++p;
    return p;
}

char* copy_to_far(const char* text, size_t length, bool* out_of_memory) {
    auto* s = static_cast<char*>(far_alloc(static_cast<uint32_t>(length + 1)));
    if (!s) {
        *out_of_memory = true;
        return nullptr;
    }
    std::memcpy(s, text, length);
    s[length] = 0;
    return s;
}

void replace_string(char*& slot, char* value) {
    far_free(slot);
    slot = value;
}

void copy_dir_field(const char* line, char* out) {
    if (get_field(line, out, CONFIG_DIR_SIZE, 1) != 0) out[0] = 0;
}

}  // namespace

void config_reader_from_memory(const void* bytes, uint32_t size) {
    config_reader = ConfigReader{};
    config_reader.data = static_cast<const uint8_t*>(bytes);
    config_reader.length = size;
}

int read_config_line(char* line) {
    int stored = 0;
    int result = 0;
    for (;;) {
        int b = reader_next_byte();
        if (b < 0 || b == 0x1A) {
            config_reader.ended = true;
            result = -1;
            break;
        }
        if (b == 0x0A) break;
        if (b == 0x0D) continue;
        if (stored < CONFIG_LINE_MAX) line[stored++] = static_cast<char>(b);
    }
    line[stored] = 0;
    return result;
}

int get_field(const char* line, char* out, size_t out_size, int n) {
    const char* p = line;
    for (int i = 0; i < n; ++i) {
        while (is_separator(*p)) ++p;
        while (*p && !is_separator(*p)) ++p;
    }
    while (is_separator(*p)) ++p;
    if (!*p) return -1;
    size_t length = 0;
    while (p[length] && !is_separator(p[length])) ++length;
    if (out_size == 0) return 0;
    if (length >= out_size) length = out_size - 1;
    std::memcpy(out, p, length);
    out[length] = 0;
    return 0;
}

void parse_palette_value(const char* text, uint8_t* red, uint8_t* green, uint8_t* blue) {
    uint8_t levels[3] = {0, 0, 0};
    for (int i = 0; i < 3 && text[i]; ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') levels[i] = static_cast<uint8_t>(c - '0');
        else if (c >= 'A' && c <= 'F') levels[i] = static_cast<uint8_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f') levels[i] = static_cast<uint8_t>(c - 'a' + 10);
    }
    *red = levels[0];
    *green = levels[1];
    *blue = levels[2];
}

char* copy_command_value(const char* line, bool* out_of_memory) {
    *out_of_memory = false;
    const char* value = value_start(line);
    if (!*value) return nullptr;
    return copy_to_far(value, std::strlen(value), out_of_memory);
}

char* copy_comment_value(const char* line, bool* out_of_memory) {
    *out_of_memory = false;
    const char* value = value_start(line);
    if (!*value) return nullptr;
    size_t length = std::strlen(value);
    bool half_character = false;
    if (length > CONFIG_COMMENT_MAX) {
        length = CONFIG_COMMENT_MAX;
        // Walk the characters from the start: only a lead byte that really
        // begins a character at byte 36 would leave half of it behind (a
        // trail byte may have the same value).
        size_t i = 0;
        while (i < length - 1) i += is_sjis_lead(static_cast<uint8_t>(value[i])) ? 2 : 1;
        half_character = i == length - 1 && is_sjis_lead(static_cast<uint8_t>(value[i]));
    }
    char* s = copy_to_far(value, length, out_of_memory);
    if (s && half_character) s[length - 1] = ' ';
    return s;
}

void config_release() {
    for (int i = 0; i < CONFIG_COMMAND_COUNT; ++i) {
        far_free(config.commands[i]);
        far_free(config.comments[i]);
    }
    config = ConfigData{};
}

int parse_config() {
    config_release();
    bool seen[CONFIG_PALETTE_COUNT] = {};
    char line[CONFIG_LINE_MAX + 1];
    char key[CONFIG_LINE_MAX + 1];
    char value[CONFIG_LINE_MAX + 1];
    bool last = false;
    while (!last) {
        last = read_config_line(line) != 0;
        if (line[0] == '#' || get_field(line, key, sizeof key, 0) != 0) continue;
        bool no_memory = false;
        if (int n = numbered_key(key, "PALETTE", CONFIG_PALETTE_COUNT); n != 0) {
            if (get_field(line, value, sizeof value, 1) != 0) return -2 - n;
            parse_palette_value(value, &config.palette_red[n - 1], &config.palette_green[n - 1],
                                &config.palette_blue[n - 1]);
            seen[n - 1] = true;
        } else if (int f = numbered_key(key, "F", 10); f != 0) {
            replace_string(config.commands[f - 1], copy_command_value(line, &no_memory));
        } else if (int sf = numbered_key(key, "SF", 10); sf != 0) {
            replace_string(config.commands[10 + sf - 1], copy_command_value(line, &no_memory));
        } else if (int cf = numbered_key(key, "CF", 10); cf != 0) {
            replace_string(config.commands[20 + cf - 1], copy_command_value(line, &no_memory));
        } else if (int c = numbered_key(key, "COMMENT", CONFIG_COMMAND_COUNT); c != 0) {
            replace_string(config.comments[c - 1], copy_comment_value(line, &no_memory));
            if (no_memory) return -20;
        } else if (std::strcmp(key, "DLDIR") == 0) {
            copy_dir_field(line, config.dl_dir);
        } else if (std::strcmp(key, "MIDIDIR") == 0) {
            copy_dir_field(line, config.midi_dir);
        }
        if (no_memory) return -19;
    }
    for (int n = 1; n <= CONFIG_PALETTE_COUNT; ++n) {
        if (!seen[n - 1]) return -2 - n;
    }
    return 0;
}

namespace {

// The drive and directory of path (up to and including its last "\" or
// ":") followed by QUELP.CFG; false when that passes the path limit. A "\"
// that is the second byte of a Shift-JIS character does not end a directory.
bool config_path_beside(const char* path, char* out) {
    size_t directory_end = 0;
    size_t i = 0;
    while (path[i]) {
        if (is_sjis_lead(static_cast<uint8_t>(path[i])) && path[i + 1]) {
            i += 2;
            continue;
        }
        if (path[i] == '\\' || path[i] == ':') directory_end = i + 1;
        ++i;
    }
    static const char name[] = "QUELP.CFG";
    if (directory_end + sizeof name > DOS_PATH_MAX) return false;
    std::memcpy(out, path, directory_end);
    std::memcpy(out + directory_end, name, sizeof name);
    return true;
}

}  // namespace

int read_config(const char* program_path) {
    auto* buffer = static_cast<uint8_t*>(far_alloc(CONFIG_BUFFER_SIZE));
    if (!buffer) return 2;
    char path[DOS_PATH_MAX];
    uint16_t handle = 0;
    if (!config_path_beside(program_path, path) || dos_open(path, &handle) != DOS_OK) {
        far_free(buffer);
        return 1;
    }
    config_reader = ConfigReader{};
    config_reader.buffer = buffer;
    config_reader.data = buffer;
    config_reader.handle = handle;
    int r = parse_config();
    dos_close(handle);
    config_reader = ConfigReader{};
    far_free(buffer);
    return r < 0 ? r : 0;
}
