// Text dumps and PNG pictures of the sim machine's screen.
#include "sim/sim_screen.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unordered_map>
#include <vector>

#include "common/sjis.h"
#include "pc98/machine.h"
#include "pc98/text_screen.h"

namespace {

// TextAttribute colour number (blue, green, red from bit 0) of an attribute byte.
int colour_number(uint8_t attribute) {
    return (attribute & 0x20 ? 1 : 0) | (attribute & 0x80 ? 2 : 0) | (attribute & 0x40 ? 4 : 0);
}

std::string cell_text(const Machine& m, int column, int row, int* width) {
    uint16_t code;
    *width = text_cell_glyph(m, column, row, &code);
    if (*width == 0) return {};
    if (!(m.vram[row * TEXT_COLUMNS + column].attr & 0x01)) return std::string(static_cast<size_t>(*width), ' ');
    return sjis_cell_utf8(code);
}

// ---- GNU Unifont ------------------------------------------------------------

// Glyph rows of 8 or 16 pixels, bit 15 (or 7) leftmost, as in unifont.hex.
struct Glyph {
    int width = 0;  // 8 or 16; 0 when the font has none
    uint16_t rows[16] = {};
};

std::unordered_map<uint32_t, std::string>& font_lines() {
    static std::unordered_map<uint32_t, std::string> lines;
    static bool loaded = false;
    if (!loaded) {
        loaded = true;
        // The Japanese variant draws kanji in their Japanese forms.
        for (const char* path : {"/usr/share/unifont/unifont_jp.hex", "/usr/share/unifont/unifont.hex"}) {
            std::ifstream in(path);
            if (!in) continue;
            std::string line;
            while (std::getline(in, line)) {
                size_t colon = line.find(':');
                if (colon == std::string::npos) continue;
                auto cp = static_cast<uint32_t>(std::strtoul(line.substr(0, colon).c_str(), nullptr, 16));
                lines[cp] = line.substr(colon + 1);
            }
            break;
        }
    }
    return lines;
}

Glyph font_glyph(uint32_t cp) {
    Glyph g;
    auto& lines = font_lines();
    auto it = lines.find(cp);
    if (it == lines.end()) return g;
    const std::string& hex = it->second;
    if (hex.size() != 32 && hex.size() != 64) return g;
    g.width = hex.size() == 32 ? 8 : 16;
    size_t per_row = static_cast<size_t>(g.width / 4);
    for (int r = 0; r < 16; ++r) {
        std::string digits = hex.substr(static_cast<size_t>(r) * per_row, per_row);
        g.rows[r] = static_cast<uint16_t>(std::strtoul(digits.c_str(), nullptr, 16));
    }
    return g;
}

uint32_t first_code_point(const std::string& utf8) {
    size_t pos = 0;
    return utf8.empty() ? 0x20 : utf8_next(utf8, &pos);
}

struct Picture {
    std::vector<uint32_t> rgb = std::vector<uint32_t>(static_cast<size_t>(GFX_WIDTH) * GFX_HEIGHT);
    uint32_t& at(int x, int y) { return rgb[static_cast<size_t>(y) * GFX_WIDTH + x]; }
};

// Which pixels of an 8- or 16-pixel-wide area the glyph sets; a glyph wider
// than the area is squeezed by taking every other column.
bool glyph_pixel(const Glyph& g, int area_width, int x, int y) {
    if (g.width == 0) return y == 1 || y == 14 || x == 1 || x == area_width - 2;  // a box: no glyph
    int gx = g.width > area_width ? x * 2 : x;
    if (gx >= g.width) return false;
    return (g.rows[y] >> (g.width - 1 - gx)) & 1;
}

void draw_cell(Picture& pic, const Machine& m, int column, int row, int cells, const std::string& text) {
    uint8_t attr = m.vram[row * TEXT_COLUMNS + column].attr;
    if (!(attr & 0x01)) return;  // not shown: the graphics show through
    uint32_t fg = text_attribute_rgb(attr);
    bool reverse = attr & 0x04;
    int x0 = column * 8, y0 = row * 16, w = cells * 8;
    // A two-cell character with a narrow glyph: the left half holds the glyph,
    // the right half its fill (the east arm of a ruled line, or nothing).
    Glyph left = font_glyph(first_code_point(text));
    Glyph right;
    int left_width = w;
    if (cells == 2 && left.width == 8) {
        left_width = 8;
        std::string fill = sjis_right_fill(text);
        if (fill != " ") right = font_glyph(first_code_point(fill));
    }
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < w; ++x) {
            bool on = x < left_width ? glyph_pixel(left, left_width, x, y)
                                     : right.width != 0 && glyph_pixel(right, 8, x - 8, y);
            if (attr & 0x08 && y == 15) on = true;  // underline
            if (attr & 0x10 && x == 0) on = true;   // vertical line
            // Reversed: the cell takes the colour and the strokes show the graphics.
            if (on != reverse) pic.at(x0 + x, y0 + y) = fg;
        }
    }
}

}  // namespace

std::string sim_screen_line(const Machine& m, int row) {
    std::string line;
    for (int c = 0; c < TEXT_COLUMNS; ++c) {
        int width;
        line += cell_text(m, c, row - 1, &width);
    }
    size_t end = line.find_last_not_of(' ');
    line.erase(end == std::string::npos ? 0 : end + 1);
    return line;
}

std::string sim_screen_text(const Machine& m) {
    std::string out;
    for (int r = 1; r <= TEXT_ROWS; ++r) out += sim_screen_line(m, r) + "\n";
    return out;
}

std::string sim_screen_text_at(const Machine& m, int column, int row, int length) {
    std::string out;
    for (int c = column - 1; c < column - 1 + length && c < TEXT_COLUMNS; ++c) {
        int width;
        out += cell_text(m, c, row - 1, &width);
    }
    return out;
}

uint8_t sim_screen_attribute(const Machine& m, int column, int row) {
    return m.vram[(row - 1) * TEXT_COLUMNS + (column - 1)].attr;
}

std::string sim_screen_attributes(const Machine& m) {
    std::string out;
    for (int r = 0; r < TEXT_ROWS; ++r) {
        for (int c = 0; c < TEXT_COLUMNS; ++c) {
            uint8_t attr = m.vram[r * TEXT_COLUMNS + c].attr;
            int n = colour_number(attr);
            out.push_back(attr & 0x04 ? "kbgcrmyw"[n] : static_cast<char>('0' + n));
        }
        out.push_back('\n');
    }
    return out;
}

bool sim_screen_png(const Machine& m, const std::string& path) {
    Picture pic;
    for (int y = 0; y < GFX_HEIGHT; ++y) {
        for (int x = 0; x < GFX_WIDTH; ++x) pic.at(x, y) = text_pixel_rgb(m, x, y);
    }
    for (int r = 0; r < TEXT_ROWS; ++r) {
        for (int c = 0; c < TEXT_COLUMNS; ++c) {
            int width;
            std::string text = cell_text(m, c, r, &width);
            if (width > 0) draw_cell(pic, m, c, r, width, text);
        }
    }

    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, GFX_WIDTH, GFX_HEIGHT, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<size_t>(GFX_WIDTH) * 3);
    for (int y = 0; y < GFX_HEIGHT; ++y) {
        for (int x = 0; x < GFX_WIDTH; ++x) {
            uint32_t c = pic.at(x, y);
            row[static_cast<size_t>(x) * 3] = static_cast<png_byte>(c >> 16);
            row[static_cast<size_t>(x) * 3 + 1] = static_cast<png_byte>(c >> 8);
            row[static_cast<size_t>(x) * 3 + 2] = static_cast<png_byte>(c);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}
