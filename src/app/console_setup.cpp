#include "app/console_setup.h"

#include "config/config.h"
#include "platform/console.h"

InterruptHandler saved_stop_vector = nullptr;

namespace {

constexpr uint16_t PORT_DISPLAY_MODE = 0x6A;
constexpr uint8_t MODE_ANALOGUE_16 = 0x01;  // 16-colour analogue palette

// The colours of the opening screen, before QUELP.CFG is known.
constexpr uint8_t builtin_colours[6][3] = {
    {4, 4, 4}, {0, 10, 15}, {10, 15, 0}, {15, 15, 15}, {0, 0, 0}, {15, 5, 10},
};

constexpr int SHOWN_ENTRIES = 7;  // colours 0-6 paint the screens

}  // namespace

void console_setup() {
    gfx_start();
    port_out8(PORT_DISPLAY_MODE, MODE_ANALOGUE_16);
    DisplayPalette& p = gfx_palette();
    for (int i = 0; i < 6; ++i) {
        p.red[i] = builtin_colours[i][0];
        p.green[i] = builtin_colours[i][1];
        p.blue[i] = builtin_colours[i][2];
    }
    gfx_show_palette(p);
    con_puts("\x1b[>1h");
    con_cursor(0);
}

void apply_palette() {
    DisplayPalette& p = gfx_palette();
    for (int i = 0; i < SHOWN_ENTRIES; ++i) {
        p.red[i] = config.palette_red[i];
        p.green[i] = config.palette_green[i];
        p.blue[i] = config.palette_blue[i];
    }
    gfx_show_palette(p);
}

void console_restore() {
    DisplayPalette& p = gfx_palette();
    p.red[0] = p.green[0] = p.blue[0] = 0;
    gfx_show_palette(p);
    gfx_end();
    con_window(1, 1, 80, 25);
    con_puts("\x1b[>1l");
    con_clear();
    con_cursor(2);
}

void hook_stop_key() {
    disable_interrupts();
    saved_stop_vector = get_vector(VECTOR_STOP_KEY);
    set_vector(VECTOR_STOP_KEY, stop_key_handler);
    enable_interrupts();
}

void unhook_stop_key() {
    disable_interrupts();
    set_vector(VECTOR_STOP_KEY, saved_stop_vector);
    enable_interrupts();
}

// The machine saves and restores the registers around a handler; there is
// nothing else to do, so the STOP key's break never reaches DOS.
void stop_key_handler() {}
