// Keys as key_bios gives them (scan code * 256 + character code), written
// out so that tests press the PC-98's own codes.
#pragma once

#include <cstdint>

constexpr uint16_t KEY_ESC = 0x001B;
constexpr uint16_t KEY_BS = 0x0E08;
constexpr uint16_t KEY_T = 0x1474;
constexpr uint16_t KEY_RETURN = 0x1C0D;
constexpr uint16_t KEY_SPACE = 0x3420;
constexpr uint16_t KEY_ROLL_UP = 0x3600;
constexpr uint16_t KEY_ROLL_DOWN = 0x3700;
constexpr uint16_t KEY_INS = 0x3800;
constexpr uint16_t KEY_DEL = 0x3900;
constexpr uint16_t KEY_UP = 0x3A00;
constexpr uint16_t KEY_DOWN = 0x3D00;
constexpr uint16_t KEY_HOME_CLR = 0x3E00;
constexpr uint16_t KEY_HELP = 0x3F00;
constexpr uint16_t KEY_F1 = 0x6200;
constexpr uint16_t KEY_SHIFT_F3 = 0x8400;
