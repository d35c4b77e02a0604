// The PC-98 keyboard's codes as key_bios gives them: a key is its scan code
// * 256 + the character it types (0 for keys that type none).
#pragma once

#include <cstdint>

// Character codes (low byte of a key).
constexpr uint8_t CHAR_RETURN = 0x0D;
constexpr uint8_t CHAR_ESC = 0x1B;
constexpr uint8_t CHAR_SPACE = 0x20;
constexpr uint8_t CHAR_SHELL_KEY = 0xF1;

// Scan codes (high byte of a key).
constexpr uint8_t SCAN_BS = 0x0E;
constexpr uint8_t SCAN_T = 0x14;
constexpr uint8_t SCAN_F = 0x20;
constexpr uint8_t SCAN_ROLL_UP = 0x36;
constexpr uint8_t SCAN_ROLL_DOWN = 0x37;
constexpr uint8_t SCAN_INS = 0x38;
constexpr uint8_t SCAN_DEL = 0x39;
constexpr uint8_t SCAN_UP = 0x3A;
constexpr uint8_t SCAN_DOWN = 0x3D;
constexpr uint8_t SCAN_HOME_CLR = 0x3E;
constexpr uint8_t SCAN_HELP = 0x3F;
constexpr uint8_t SCAN_F1 = 0x62;  // f·1 to f·10: 0x62-0x6B
constexpr uint8_t SCAN_F10 = 0x6B;
constexpr uint8_t SCAN_SHIFT_F1 = 0x82;  // with SHIFT: 0x82-0x8B
constexpr uint8_t SCAN_SHIFT_F10 = 0x8B;
constexpr uint8_t SCAN_CTRL_F1 = 0x92;  // with CTRL: 0x92-0x9B
constexpr uint8_t SCAN_CTRL_F10 = 0x9B;

// The scan code of a key.
inline uint8_t key_scan(uint16_t key) { return static_cast<uint8_t>(key >> 8); }

// The character code of a key.
inline uint8_t key_char(uint16_t key) { return static_cast<uint8_t>(key & 0xFF); }
