// Colours and glyphs of the text screen as the PC-98's display circuit
// combines text memory with the graphics plane.
#include "pc98/text_screen.h"

#include "common/sjis.h"
#include "pc98/machine.h"

namespace {

// 4-bit palette level to 8 bits: 0 -> 0, 15 -> 255.
uint32_t level8(uint8_t level) { return (level & 0x0Fu) * 17u; }

uint32_t palette_rgb(const Machine& m, uint8_t index) {
    index &= 0x0F;
    return level8(m.palette.red[index]) << 16 | level8(m.palette.green[index]) << 8 | level8(m.palette.blue[index]);
}

}  // namespace

uint32_t text_attribute_rgb(uint8_t attribute) {
    uint32_t rgb = 0;
    if (attribute & 0x40) rgb |= 0xFF0000;
    if (attribute & 0x80) rgb |= 0x00FF00;
    if (attribute & 0x20) rgb |= 0x0000FF;
    return rgb;
}

uint32_t text_background_rgb(const Machine& m, int column, int row, int cells) {
    if (!m.gfx_on) return 0;
    unsigned count[16] = {};
    int x0 = column * 8, y0 = row * 16;
    for (int y = y0; y < y0 + 16 && y < GFX_HEIGHT; ++y) {
        for (int x = x0; x < x0 + 8 * cells && x < GFX_WIDTH; ++x) ++count[m.gfx[y * GFX_WIDTH + x] & 0x0F];
    }
    uint8_t best = 0;
    for (uint8_t i = 1; i < 16; ++i) {
        if (count[i] > count[best]) best = i;
    }
    return palette_rgb(m, best);
}

uint32_t text_pixel_rgb(const Machine& m, int x, int y) {
    if (!m.gfx_on) return 0;
    return palette_rgb(m, m.gfx[y * GFX_WIDTH + x]);
}

int text_cell_glyph(const Machine& m, int column, int row, uint16_t* code) {
    const TextCell& c = m.vram[row * TEXT_COLUMNS + column];
    *code = c.code;
    if (c.half == 2) {
        bool paired = column > 0 && m.vram[row * TEXT_COLUMNS + column - 1].half == 1 &&
                      m.vram[row * TEXT_COLUMNS + column - 1].code == c.code;
        if (paired) return 0;
        *code = 0x20;
        return 1;
    }
    if (c.half == 1) {
        bool paired = column + 1 < TEXT_COLUMNS && m.vram[row * TEXT_COLUMNS + column + 1].half == 2 &&
                      m.vram[row * TEXT_COLUMNS + column + 1].code == c.code;
        if (paired) return 2;
        *code = 0x20;
        return 1;
    }
    return 1;
}
