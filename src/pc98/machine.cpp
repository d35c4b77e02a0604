#include "pc98/machine.h"

#include <cstdlib>
#include <cstring>

#include "pc98/dos/dos_fs.h"
#include "pc98/machine_calls.h"

namespace {
Machine* g_machine = nullptr;
}

Machine::Machine()
    : vectors{}, critical_error(nullptr), bios_data{}, vram{}, cursor_column(0), cursor_row(0),
      cursor_visible(true), function_row_shown(true), gfx_on(false), palette{}, gfx{}, text_rows_written(0),
      gfx_rows_written(0), screen_writes(0),
      dos(dosfs_create()), break_on(true), ctrl_c_ignored(false), heap_used(0), heap_limit(0), far_blocks(nullptr),
      stop_breaks(0) {
    power_on(false);
}

Machine::~Machine() {
    if (g_machine == this) g_machine = nullptr;
    far_heap_release(*this);
    dosfs_destroy(dos);
}

void Machine::power_on(bool eight_mhz_family) {
    bus_reset(bus, eight_mhz_family);
    for (InterruptHandler& v : vectors) v = nullptr;
    vectors[VECTOR_TIMER] = bios_timer_handler;
    vectors[VECTOR_STOP_KEY] = bios_stop_handler;
    std::memset(bios_data, 0, sizeof bios_data);
    bios_data[0x501] = eight_mhz_family ? 0x80 : 0x00;
    for (TextCell& c : vram) c = TextCell{0x20, 0xE1, 0};
    cursor_column = cursor_row = 0;
    cursor_visible = true;
    function_row_shown = true;
    gfx_on = false;
    std::memset(gfx, 0, sizeof gfx);
    screen_mark_all(*this);
}

void screen_mark_text_row(Machine& m, int row) {
    if (row >= 0 && row < TEXT_ROWS) m.text_rows_written |= 1u << row;
    ++m.screen_writes;
}

void screen_mark_gfx_lines(Machine& m, int first_y, int last_y) {
    if (first_y < 0) first_y = 0;
    if (last_y >= GFX_HEIGHT) last_y = GFX_HEIGHT - 1;
    for (int r = first_y / 16; r <= last_y / 16 && r < TEXT_ROWS; ++r) m.gfx_rows_written |= 1u << r;
    ++m.screen_writes;
}

void screen_mark_all(Machine& m) {
    m.text_rows_written = m.gfx_rows_written = (1u << TEXT_ROWS) - 1;
    ++m.screen_writes;
}

void machine_bind(Machine* m) { g_machine = m; }

Machine& machine() {
    if (!g_machine) std::abort();  // player code ran before a machine was installed
    return *g_machine;
}

bool machine_installed() { return g_machine != nullptr; }

void bios_timer_handler() { machine_out8(machine(), PORT_PIC_COMMAND, 0x20); }

void bios_stop_handler() { ++machine().stop_breaks; }
