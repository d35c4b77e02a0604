// A screen for trying the terminal by hand and from tests/scripts/test_terminal.sh:
// run quelp_tests --gtest_also_run_disabled_tests
// --gtest_filter=TerminalDemo.DISABLED_Screen in a terminal. It draws a
// boxed, coloured screen, writes every key's code (hex, one per line) to the
// file named by QUELP_TERMINAL_KEYS, and ends on ESC. The G key gives the
// terminal back for a second (as around a child process) and takes it again.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "host/terminal/host_terminal.h"
#include "platform/console.h"
#include "platform/machine_install.h"
#include "platform/platform.h"
#include "sim_fixture.h"

namespace {

void draw_demo_screen() {
    gfx_start();
    con_window(1, 1, 80, 25);
    con_clear();
    gfx_clear();
    gfx_fill_box(4, 130, 85, 507, 300);
    gfx_fill_box(1, 0, 0, 639, 15);
    con_attr(1);
    con_goto(2, 1);
    con_puts("razevuzo98 & SMF MIDI Player  \x82\x70\x82\x95\x82\x85\x82\x8c\x82\x90");  // Ｑｕｅｌｐ
    con_attr(0x201);
    con_goto(17, 6);
    con_puts("\x86\xb1");
    for (int i = 0; i < 22; ++i) con_puts("\x86\xa3");
    con_puts("\x86\xb5");
    for (int r = 7; r <= 9; ++r) {
        con_goto(17, r);
        con_puts(r == 8 ? "\x86\xa5  \x83\x74\x83\x40\x83\x43\x83\x8b \xce\xbf\xb8                              \x86\xa5"
                        : "\x86\xa5                                            \x86\xa5");  // ファイル ﾎｿｸ
    }
    con_goto(17, 10);
    con_puts("\x86\xb9");
    for (int i = 0; i < 22; ++i) con_puts("\x86\xa3");
    con_puts("\x86\xbd");
    con_attr(4);
    con_goto(60, 23);
    con_puts("Now File Loading");
    con_attr(6);
    con_goto(2, 25);
    con_puts("ctl:\x01\x7f|");  // control bytes must show as visible stand-ins
    con_attr(7);
    con_goto(2, 24);
    con_puts("Press keys; ESC ends.");
}

TEST(TerminalDemo, DISABLED_Screen) {
    SimMachine m;
    machine_install(&m);
    player_reset();
    draw_demo_screen();
    ASSERT_TRUE(terminal_take());
    const char* path = std::getenv("QUELP_TERMINAL_KEYS");
    FILE* keys = path ? std::fopen(path, "w") : nullptr;
    for (;;) {
        terminal_render(m);
        uint32_t k = terminal_read_key(20);
        if (k == 0 || k == TERMINAL_NOT_A_KEY) continue;
        if (keys) {
            std::fprintf(keys, "%05X\n", k);
            std::fflush(keys);
        }
        con_goto(40, 24);
        con_printf("key %05X  ", static_cast<unsigned>(k));
        if (k == 0x001B) break;
        if ((k & 0xFF) == 'g') {
            terminal_give_back();
            if (FILE* tty = std::fopen("/dev/tty", "w")) {  // standard output may be a file
                std::fputs("child ran\r\n", tty);
                std::fclose(tty);
            }
            usleep(1000 * 1000);
            ASSERT_TRUE(terminal_take());
        }
    }
    terminal_give_back();
    if (keys) std::fclose(keys);
    player_reset();
    machine_install(nullptr);
}

}  // namespace
