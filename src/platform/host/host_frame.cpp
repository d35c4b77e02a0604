// The machine's screen turned into what the terminal shows: glyphs decoded,
// each cell's colour and the graphics colour behind it, and the check that
// skips a render when nothing on the machine's screen changed.
#include <cstring>
#include <vector>

#include "platform/host/host_status.h"
#include "platform/host/host_terminal.h"
#include "platform/machine.h"
#include "platform/sjis.h"
#include "platform/text_screen.h"

namespace {

static_assert(TERMINAL_COLUMNS == TEXT_COLUMNS && TERMINAL_ROWS == TEXT_ROWS);

struct Drawn {
    std::vector<TextCell> vram;
    std::vector<uint8_t> gfx;
    DisplayPalette palette{};
    bool gfx_on = false;
    int cursor[3] = {-1, -1, -1};
};

Drawn g_drawn;
TerminalFrame g_frame;

bool unchanged(const Machine& m) {
    return g_drawn.vram.size() == static_cast<size_t>(TEXT_COLUMNS * TEXT_ROWS) &&
           std::memcmp(g_drawn.vram.data(), m.vram, sizeof m.vram) == 0 && g_drawn.gfx_on == m.gfx_on &&
           std::memcmp(&g_drawn.palette, &m.palette, sizeof m.palette) == 0 &&
           std::memcmp(g_drawn.gfx.data(), m.gfx, sizeof m.gfx) == 0 && g_drawn.cursor[0] == m.cursor_column &&
           g_drawn.cursor[1] == m.cursor_row && g_drawn.cursor[2] == static_cast<int>(m.cursor_visible);
}

void remember(const Machine& m) {
    g_drawn.vram.assign(m.vram, m.vram + TEXT_COLUMNS * TEXT_ROWS);
    g_drawn.gfx.assign(m.gfx, m.gfx + GFX_WIDTH * GFX_HEIGHT);
    g_drawn.palette = m.palette;
    g_drawn.gfx_on = m.gfx_on;
    g_drawn.cursor[0] = m.cursor_column;
    g_drawn.cursor[1] = m.cursor_row;
    g_drawn.cursor[2] = m.cursor_visible;
}

}  // namespace

void terminal_render(Machine& m) {
    if (!terminal_render_due()) return;
    host_status_arrange();
    const bool all = terminal_redraw_pending();
    if (!all && unchanged(m)) {
        host_status_render(m, false);
        return;
    }
    for (int r = 0; r < TEXT_ROWS; ++r) {
        for (int c = 0; c < TEXT_COLUMNS; ++c) {
            TerminalCell& out = g_frame.cell[r * TEXT_COLUMNS + c];
            uint16_t code;
            out.cells = text_cell_glyph(m, c, r, &code);
            const TextCell& cell = m.vram[r * TEXT_COLUMNS + c];
            if (out.cells == 0) {
                out.text.clear();
                continue;
            }
            out.text = (cell.attr & 0x01) ? sjis_cell_utf8(code) : std::string(static_cast<size_t>(out.cells), ' ');
            out.fg = text_attribute_rgb(cell.attr);
            out.bg = text_background_rgb(m, c, r, out.cells);
            out.blink = cell.attr & 0x02;
            out.reverse = cell.attr & 0x04;
            out.underline = cell.attr & 0x08;
        }
    }
    g_frame.cursor_column = m.cursor_column;
    g_frame.cursor_row = m.cursor_row;
    g_frame.cursor_visible = m.cursor_visible;
    terminal_draw(g_frame);
    remember(m);
    host_status_render(m, all);
}
