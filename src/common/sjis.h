// Shift-JIS as the PC-98 shows it, decoded for modern displays: the text
// screen's cells (JIS X 0208, NEC's rows 9-13, half-width katakana) and
// whole console messages, plus the way back for host file names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// True for a byte that starts a double-byte character (0x81-0x9F, 0xE0-0xFC).
bool sjis_is_lead(uint8_t byte);
// True for a byte that may follow a lead byte (0x40-0x7E, 0x80-0xFC).
bool sjis_is_trail(uint8_t byte);
// Cells a character takes on the PC-98 screen: 1 for a single byte, for a
// pair 1 when the lead is 0x85 or it is 0x86 with a trail below 0x9F, else 2.
int sjis_cell_width(uint16_t code);

// The character of one text cell (single byte, or lead * 256 + trail) as
// UTF-8. Control bytes and bytes without a glyph come back as visible
// substitutes, never as control characters; a pair that does not decode
// comes back as a substitute of the cell width it takes.
std::string sjis_cell_utf8(uint16_t code);

// What fills the right cell of a two-cell character whose decoded text is one
// terminal column wide: the east arm of a ruled-line character (so that boxes
// join up), else a blank.
std::string sjis_right_fill(const std::string& utf8);

// A whole Shift-JIS message as UTF-8. With plain_stream, CR, LF, TAB and BEL
// pass unchanged (line ends of the plain console stream); every other control
// byte becomes a visible substitute, as all of them do without it.
std::string sjis_to_utf8(const char* bytes, size_t length, bool plain_stream = false);
std::string sjis_to_utf8(const std::string& text, bool plain_stream = false);

// UTF-8 text (a host file name) as Shift-JIS; a character Shift-JIS cannot
// hold becomes '_' and clears *exact (when given).
std::string utf8_to_sjis(const std::string& text, bool* exact = nullptr);

// Decodes the UTF-8 character at text[*pos] and advances *pos past it; an
// invalid byte gives U+FFFD and advances one byte.
uint32_t utf8_next(const std::string& text, size_t* pos);
// Appends the UTF-8 form of a code point.
void utf8_append(std::string& out, uint32_t code_point);
