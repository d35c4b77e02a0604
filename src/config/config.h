// QUELP.CFG: the palette, the function-key commands with their comments,
// the document directory and the filer's start directory.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int CONFIG_PALETTE_COUNT = 16;
constexpr int CONFIG_COMMAND_COUNT = 30;     // f1-f10, SHIFT+f1-f10, CTRL+f1-f10
constexpr int CONFIG_COMMENT_MAX = 36;       // bytes of text kept of a comment
constexpr int CONFIG_LINE_MAX = 80;          // characters kept of a line
constexpr int CONFIG_DIR_SIZE = 80;          // bytes of dl_dir and midi_dir
constexpr uint32_t CONFIG_BUFFER_SIZE = 2048;  // bytes of the file read buffer

struct ConfigData {
    uint8_t palette_red[CONFIG_PALETTE_COUNT];    // levels 0-15 of colour n - 1
    uint8_t palette_green[CONFIG_PALETTE_COUNT];
    uint8_t palette_blue[CONFIG_PALETTE_COUNT];
    char* commands[CONFIG_COMMAND_COUNT];  // far strings, null when absent
    char* comments[CONFIG_COMMAND_COUNT];  // far strings of at most 36 bytes, null when absent
    char dl_dir[CONFIG_DIR_SIZE];          // document directory path, "" when absent
    char midi_dir[CONFIG_DIR_SIZE];        // filer start directory, "" when absent
};

extern ConfigData config;

// The byte source read_config_line draws from: a DOS file through the read
// buffer, or bytes in memory (tests and tools).
struct ConfigReader {
    const uint8_t* data;  // buffered bytes
    uint32_t length;      // bytes in data
    uint32_t position;    // next byte of data
    uint8_t* buffer;      // the read buffer when reading a file, else null
    uint16_t handle;      // the open file when buffer is set
    bool ended;           // no byte left
};

extern ConfigReader config_reader;

// Makes read_config_line read size bytes from memory (kept by the caller).
void config_reader_from_memory(const void* bytes, uint32_t size);

// Reads QUELP.CFG from the directory of program_path (a DOS path): 0, or 2
// no memory for the read buffer, 1 file not found, -3 ... -18 palette entry
// 1 ... 16 missing or without value, -19 / -20 no memory for a command /
// comment string.
int read_config(const char* program_path);

// Fills config from config_reader: 0, or the negative results of read_config.
int parse_config();

// Frees the command and comment strings and clears config.
void config_release();

// Reads one line into line (81 bytes, at most 80 characters kept): 0 after a
// line end, -1 at the end of the file (line holds the last line either way).
int read_config_line(char* line);

// Copies field n (0-based; fields are split by blanks, tabs and "=") of line
// into out (out_size bytes, cut to fit): 0, or -1 when line has fewer fields.
int get_field(const char* line, char* out, size_t out_size, int n);

// The red, green and blue levels (0-15) of the first three hex digits of text.
void parse_palette_value(const char* text, uint8_t* red, uint8_t* green, uint8_t* blue);

// The rest of line after its key as a new far string, or null when nothing
// follows the key; *out_of_memory is set only when the allocation failed.
char* copy_command_value(const char* line, bool* out_of_memory);

// As copy_command_value, cut to 36 bytes without leaving half a character.
char* copy_comment_value(const char* line, bool* out_of_memory);
