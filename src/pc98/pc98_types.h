// The PC-98 and MS-DOS types that the player (through platform.h) and the
// emulated machine (pc98/machine.h) share: interrupt handlers and vectors,
// text cells and the screen's size, the graphics palette, DOS error codes,
// directory entries and the critical-error hook. Types and constants only.
#pragma once

#include <cstdint>

// ---- The CPU -----------------------------------------------------------------

// An interrupt handler; the machine saves and restores the registers and
// returns from the interrupt with the flag state it had on entry.
using InterruptHandler = void (*)();

constexpr uint8_t VECTOR_STOP_KEY = 0x06;
constexpr uint8_t VECTOR_TIMER = 0x08;

// ---- BIOS ------------------------------------------------------------------

// Keyboard BIOS functions (key_bios): a key is scan code * 256 + character code.
constexpr uint8_t KEY_BIOS_WAIT = 0;  // waits for a key and takes it
constexpr uint8_t KEY_BIOS_POLL = 5;  // takes the waiting key, 0 when none waits

// ---- Text screen -----------------------------------------------------------

constexpr int TEXT_COLUMNS = 80;
constexpr int TEXT_ROWS = 25;

// One cell of text memory. A double-byte character occupies two cells: the
// left holds the Shift-JIS pair (lead * 256 + trail) with half = 1, the right
// the same pair with half = 2.
struct TextCell {
    uint16_t code;  // single byte 0x00-0xFF, or a Shift-JIS pair
    uint8_t attr;   // PC-98 attribute byte (bit 0 shown, 1 blink, 2 reverse,
                    // 3 underline, 4 vertical line, 5-7 blue, red, green)
    uint8_t half;   // 0 single-width, 1 left half, 2 right half
};

// ---- Graphics plane ----------------------------------------------------------

constexpr int GFX_WIDTH = 640;
constexpr int GFX_HEIGHT = 400;

// 16 entries of red, green and blue levels, 0-15 each.
struct DisplayPalette {
    uint8_t red[16];
    uint8_t green[16];
    uint8_t blue[16];
};

// ---- DOS ---------------------------------------------------------------------

// DOS error codes returned by the DOS services (0 = success).
enum DosError : int {
    DOS_OK = 0,
    DOS_E_BAD_FUNCTION = 1,
    DOS_E_FILE_NOT_FOUND = 2,
    DOS_E_PATH_NOT_FOUND = 3,
    DOS_E_TOO_MANY_FILES = 4,
    DOS_E_ACCESS_DENIED = 5,
    DOS_E_BAD_HANDLE = 6,
    DOS_E_NO_MEMORY = 8,
    DOS_E_BAD_DRIVE = 15,
    DOS_E_NO_MORE_FILES = 18,
    DOS_E_NOT_READY = 21,
};

constexpr int DOS_PATH_MAX = 80;  // bytes of a path with its terminator

// Directory entry attributes.
constexpr uint8_t DOS_ATTR_READONLY = 0x01;
constexpr uint8_t DOS_ATTR_HIDDEN = 0x02;
constexpr uint8_t DOS_ATTR_SYSTEM = 0x04;
constexpr uint8_t DOS_ATTR_VOLUME = 0x08;
constexpr uint8_t DOS_ATTR_DIRECTORY = 0x10;
constexpr uint8_t DOS_ATTR_ARCHIVE = 0x20;

// A directory search in progress (the DTA of find-first / find-next).
struct DosFind {
    uint8_t attrib;
    uint16_t time;
    uint16_t date;
    uint32_t size;
    char name[13];  // 8.3 name, upper case, zero-terminated
    // internal:
    uint32_t search_id;
    uint32_t next_index;
};

// Critical-error hook (interrupt 24h): called with the DOS error code; a
// return of 0 tells DOS to ignore the error and fail the call.
using CriticalErrorHandler = int (*)(int error);
