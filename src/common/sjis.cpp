// Shift-JIS decoding for display. JIS X 0208 and NEC's row 13 (in CP932)
// go through iconv; NEC's PC-98 rows 9-12 (lead bytes 0x85 and 0x86) are not
// in CP932 and come from the tables here.
#include "common/sjis.h"

#include <iconv.h>

#include <cerrno>
#include <unordered_map>

namespace {

// Shown for a single byte without a glyph (U+2426, one column).
const char* const SUBSTITUTE_NARROW = "\xE2\x90\xA6";
// Shown for a two-cell pair that does not decode: the geta mark (U+3013),
// the customary stand-in of Japanese text, two columns wide.
const char* const SUBSTITUTE_WIDE = "\xE3\x80\x93";

// JIS row (1-94) and cell (1-94) of a valid Shift-JIS pair.
void sjis_row_cell(uint8_t lead, uint8_t trail, int* row, int* cell) {
    int base = lead <= 0x9F ? (lead - 0x81) * 2 + 1 : (lead - 0xC1) * 2 + 1;
    if (trail >= 0x9F) {
        *row = base + 1;
        *cell = trail - 0x9E;
    } else {
        *row = base;
        *cell = trail < 0x7F ? trail - 0x3F : trail - 0x40;
    }
}

// Box-drawing code point of a cell of NEC's ruled-line rows (11 half-width,
// 12 full-width, the same order), or 0 when unknown.
// CONFIRMED: cell 5 horizontal, 7 vertical, 19 top-left, 23 top-right,
// 27 bottom-left, 31 bottom-right (86 A3, A5, B1, B5, B9, BD).
// FIXME: the other cells are guessed from those: they run in the order of
// Unicode's box-drawing block, lines from cell 5 (U+2500, with the dashed
// lines after the solid ones) and corners, tees and crosses from cell 19
// (U+250C, four weight variants per corner as in Unicode). Cells 1-4, 17 and
// 18 are not known.
uint32_t nec_ruled_line(int cell) {
    if (cell >= 5 && cell <= 16) return 0x2500u + static_cast<uint32_t>(cell - 5);
    if (cell >= 19 && cell <= 94) return 0x250Cu + static_cast<uint32_t>(cell - 19);
    return 0;
}

// NEC row 9 (lead 0x85, trails 0x40-0x9E) and row 10 (0x9F-0xFC): the
// half-width characters of the font drawn from the kanji generator.
// FIXME: row 9 taken as ASCII 0x21-0x7E and row 10 as half-width katakana
// 0xA1-0xDF, cell 1 first; cells past those are not known.
uint32_t nec_half_width(int row, int cell) {
    if (row == 9 && cell <= 94) return 0x20u + static_cast<uint32_t>(cell);
    if (row == 10 && cell <= 63) return 0xFF60u + static_cast<uint32_t>(cell);
    return 0;
}

std::string iconv_pair(uint8_t lead, uint8_t trail) {
    static iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    char out[16];
    char* inp = in;
    char* outp = out;
    size_t in_left = 2, out_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inp, &in_left, &outp, &out_left) == static_cast<size_t>(-1) || in_left != 0) return {};
    std::string s(out, static_cast<size_t>(outp - out));
    // User-defined codes decode to the private use area: nothing a terminal
    // can draw.
    size_t pos = 0;
    uint32_t cp = utf8_next(s, &pos);
    if ((cp >= 0xE000 && cp <= 0xF8FF) || cp < 0x20 || cp == 0xFFFD) return {};
    return s;
}

std::string decode_pair(uint8_t lead, uint8_t trail) {
    if (!sjis_is_lead(lead) || !sjis_is_trail(trail)) return SUBSTITUTE_WIDE;
    int row, cell;
    sjis_row_cell(lead, trail, &row, &cell);
    uint32_t cp = 0;
    if (row == 9 || row == 10) {
        cp = nec_half_width(row, cell);
        if (cp == 0) return SUBSTITUTE_NARROW;
    } else if (row == 11 || row == 12) {
        cp = nec_ruled_line(cell);
        if (cp == 0) return row == 11 ? SUBSTITUTE_NARROW : SUBSTITUTE_WIDE;
    }
    if (cp != 0) {
        std::string s;
        utf8_append(s, cp);
        return s;
    }
    std::string s = iconv_pair(lead, trail);
    return s.empty() ? SUBSTITUTE_WIDE : s;
}

std::string decode_single(uint8_t b) {
    std::string s;
    if (b < 0x20) {
        utf8_append(s, 0x2400u + b);  // control pictures: U+2400 NUL ... U+241F US
    } else if (b < 0x7F) {
        s.push_back(static_cast<char>(b));
    } else if (b == 0x7F) {
        utf8_append(s, 0x2421);  // DEL picture
    } else if (b >= 0xA1 && b <= 0xDF) {
        utf8_append(s, 0xFF61u + (b - 0xA1u));  // half-width katakana
    } else {
        s = SUBSTITUTE_NARROW;
    }
    return s;
}

// East-arm weight of U+2500-U+2557, from the Unicode character names:
// 0 none, 1 light, 2 heavy, 3 double, 4 the character itself (dashed
// horizontal lines repeat).
const char BOX_EAST_ARM[] =
    "1200440044001212"  // 2500-250F
    "0000121200001211"  // 2510-251F
    "1222000000001122"  // 2520-252F
    "1122112211221122"  // 2530-253F
    "1111212221224400"  // 2540-254F
    "30313000";         // 2550-2557

}  // namespace

bool sjis_is_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

bool sjis_is_trail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

int sjis_cell_width(uint16_t code) {
    if (code < 0x100) return 1;
    auto lead = static_cast<uint8_t>(code >> 8);
    auto trail = static_cast<uint8_t>(code);
    if (lead == 0x85 || (lead == 0x86 && trail < 0x9F)) return 1;
    return 2;
}

std::string sjis_cell_utf8(uint16_t code) {
    if (code < 0x100) return decode_single(static_cast<uint8_t>(code));
    static std::unordered_map<uint16_t, std::string> cache;
    auto it = cache.find(code);
    if (it != cache.end()) return it->second;
    std::string s = decode_pair(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code));
    cache.emplace(code, s);
    return s;
}

std::string sjis_right_fill(const std::string& utf8) {
    size_t pos = 0;
    uint32_t cp = utf8_next(utf8, &pos);
    if (pos != utf8.size() || cp < 0x2500 || cp > 0x2557) return " ";
    size_t index = cp - 0x2500;
    char arm = index < sizeof BOX_EAST_ARM - 1 ? BOX_EAST_ARM[index] : '0';
    switch (arm) {
    case '1': return "\xE2\x94\x80";  // ─
    case '2': return "\xE2\x94\x81";  // ━
    case '3': return "\xE2\x95\x90";  // ═
    case '4': return utf8;
    default: return " ";
    }
}

std::string sjis_to_utf8(const char* bytes, size_t length, bool plain_stream) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        auto b = static_cast<uint8_t>(bytes[i]);
        if (plain_stream && (b == '\r' || b == '\n' || b == '\t' || b == 0x07)) {
            out.push_back(static_cast<char>(b));
        } else if (sjis_is_lead(b) && i + 1 < length && sjis_is_trail(static_cast<uint8_t>(bytes[i + 1]))) {
            out += sjis_cell_utf8(static_cast<uint16_t>(b << 8 | static_cast<uint8_t>(bytes[i + 1])));
            ++i;
        } else {
            out += decode_single(b);
        }
    }
    return out;
}

std::string sjis_to_utf8(const std::string& text, bool plain_stream) {
    return sjis_to_utf8(text.data(), text.size(), plain_stream);
}

std::string utf8_to_sjis(const std::string& text, bool* exact) {
    if (exact) *exact = true;
    static iconv_t cd = iconv_open("CP932", "UTF-8");
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t start = pos;
        uint32_t cp = utf8_next(text, &pos);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        // One character at a time, so that a character CP932 lacks costs
        // only itself.
        char in[4];
        size_t n = pos - start;
        for (size_t k = 0; k < n; ++k) in[k] = text[start + k];
        char buf[8];
        char* inp = in;
        char* outp = buf;
        size_t in_left = n, out_left = sizeof buf;
        bool ok = cd != reinterpret_cast<iconv_t>(-1) && cp != 0xFFFD;
        if (ok) {
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            ok = iconv(cd, &inp, &in_left, &outp, &out_left) != static_cast<size_t>(-1) && in_left == 0;
        }
        if (ok) {
            out.append(buf, static_cast<size_t>(outp - buf));
        } else {
            out.push_back('_');
            if (exact) *exact = false;
        }
    }
    return out;
}

uint32_t utf8_next(const std::string& text, size_t* pos) {
    size_t i = *pos;
    auto b = static_cast<uint8_t>(text[i]);
    *pos = i + 1;
    if (b < 0x80) return b;
    int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
    if (extra == 0) return 0xFFFD;
    uint32_t cp = b & (0x3Fu >> extra);
    for (int k = 1; k <= extra; ++k) {
        size_t j = i + static_cast<size_t>(k);
        if (j >= text.size() || (static_cast<uint8_t>(text[j]) & 0xC0) != 0x80) return 0xFFFD;
        cp = cp << 6 | (static_cast<uint8_t>(text[j]) & 0x3Fu);
    }
    *pos = i + 1 + static_cast<size_t>(extra);
    return cp;
}

void utf8_append(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | cp >> 6));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | cp >> 12));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | cp >> 18));
        out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}
