// The Shift-JIS lead-byte test that paths, titles and song texts are walked
// with, so that a trail byte is never taken for a character of its own.
#pragma once

#include <cstdint>

// True for a byte that starts a double-byte character (0x81-0x9F, 0xE0-0xFC).
inline bool is_sjis_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
