// The machine's screen turned into what the terminal shows: glyphs decoded,
// each cell's colour and the graphics colour behind it. Only the rows the
// screen's marks name are built again; the palette, the graphics switch and
// the cursor are small enough to compare.
#include <cstring>

#include "common/sjis.h"
#include "host/status/host_status.h"
#include "host/terminal/host_terminal.h"
#include "pc98/machine.h"
#include "pc98/text_screen.h"

namespace {

static_assert(TERMINAL_COLUMNS == TEXT_COLUMNS && TERMINAL_ROWS == TEXT_ROWS);
constexpr uint32_t ALL_ROWS = (1u << TEXT_ROWS) - 1;

struct Drawn {
    DisplayPalette palette{};
    bool gfx_on = false;
    int cursor[3] = {-1, -1, -1};
};

Drawn g_drawn;
TerminalFrame g_frame;

bool settings_changed(const Machine& m) {
    return g_drawn.gfx_on != m.gfx_on || std::memcmp(&g_drawn.palette, &m.palette, sizeof m.palette) != 0;
}

bool cursor_changed(const Machine& m) {
    return g_drawn.cursor[0] != m.cursor_column || g_drawn.cursor[1] != m.cursor_row ||
           g_drawn.cursor[2] != static_cast<int>(m.cursor_visible);
}

bool same_cell(const TerminalCell& a, const TerminalCell& b) {
    if (a.cells != b.cells || a.text != b.text) return false;
    return a.cells == 0 || (a.fg == b.fg && a.bg == b.bg && a.reverse == b.reverse && a.blink == b.blink &&
                            a.underline == b.underline);
}

// Builds row r of the frame again; true when it differs from what was drawn.
bool build_row(const Machine& m, int r) {
    bool changed = false;
    for (int c = 0; c < TEXT_COLUMNS; ++c) {
        TerminalCell out{};
        uint16_t code;
        out.cells = text_cell_glyph(m, c, r, &code);
        const TextCell& cell = m.vram[r * TEXT_COLUMNS + c];
        if (out.cells != 0) {
            out.text = (cell.attr & 0x01) ? sjis_cell_utf8(code) : std::string(static_cast<size_t>(out.cells), ' ');
            out.fg = text_attribute_rgb(cell.attr);
            out.bg = text_background_rgb(m, c, r, out.cells);
            out.blink = cell.attr & 0x02;
            out.reverse = cell.attr & 0x04;
            out.underline = cell.attr & 0x08;
        }
        TerminalCell& drawn = g_frame.cell[r * TEXT_COLUMNS + c];
        if (!same_cell(out, drawn)) {
            drawn = std::move(out);
            changed = true;
        }
    }
    return changed;
}

}  // namespace

bool terminal_render_waiting(const Machine& m) {
    return terminal_screen_active() && (terminal_redraw_pending() || m.text_rows_written != 0 ||
                                        m.gfx_rows_written != 0 || settings_changed(m) || cursor_changed(m));
}

void terminal_render(Machine& m) {
    if (!terminal_render_due()) return;
    host_status_arrange();
    const bool all = terminal_redraw_pending() || settings_changed(m);
    const uint32_t rows = all ? ALL_ROWS : m.text_rows_written | m.gfx_rows_written;
    if (rows == 0 && !cursor_changed(m)) {
        host_status_render(m, false);
        return;
    }
    m.text_rows_written = m.gfx_rows_written = 0;
    // A row written again with what it already showed is not drawn.
    uint32_t changed = 0;
    for (int r = 0; r < TEXT_ROWS; ++r) {
        if ((rows & (1u << r)) && build_row(m, r)) changed |= 1u << r;
    }
    if (changed == 0 && !all && !cursor_changed(m)) {
        host_status_render(m, false);
        return;
    }
    g_frame.rows_changed = all ? ALL_ROWS : changed;
    g_frame.cursor_column = m.cursor_column;
    g_frame.cursor_row = m.cursor_row;
    g_frame.cursor_visible = m.cursor_visible;
    terminal_draw(g_frame);
    g_drawn.palette = m.palette;
    g_drawn.gfx_on = m.gfx_on;
    g_drawn.cursor[0] = m.cursor_column;
    g_drawn.cursor[1] = m.cursor_row;
    g_drawn.cursor[2] = m.cursor_visible;
    // A frame drawn over the keys overlay draws the overlay again.
    host_status_render(m, all || host_status_keys_shown());
}
