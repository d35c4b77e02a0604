#include "app/start_up.h"

#include "app/exit.h"
#include "app/settings.h"
#include "engine/timer.h"
#include "midi_out/midi_open.h"
#include "platform/platform.h"

[[noreturn]] void usage_exit() {
    print_usage();
    dos_exit(1);
}

const char* parse_command_line(int argc, char** argv) {
    const char* song = nullptr;
    if (argc <= 1) {
        settings.filer_mode = 1;
    } else {
        for (int i = 1; i < argc - 1; ++i) {
            if (parse_option(argv[i]) < 0) usage_exit();
        }
        int r = parse_option(argv[argc - 1]);
        if (r == -1) usage_exit();
        if (r == -2) {
            song = argv[argc - 1];
            settings.filer_mode = 0;
        } else {
            settings.filer_mode = 1;
        }
        if (settings.rs232c_32ch == 1) {
            settings.interface_count = 2;
            settings.dual_port = 2;
            settings.port_a_interface = IF_RS232C_32CH_A;
            settings.port_b_interface = IF_RS232C_32CH_B;
        }
    }
    if (settings.filer_mode == 1) settings.repeat_play = 0;
    return song;
}

void open_interfaces_and_start_dir() {
    read_clock_flag();
    if (int r = midi_open_interfaces(); r != 0) exit_program(r);
    if (save_start_dir() != 0) exit_program(4);
    if (settings.dual_port == 0) {
        settings.cm6_port = 0;
        settings.gsd_port = 0;
    }
}
