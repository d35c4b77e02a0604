#include "app/quelp_main.h"

#include "app/console_setup.h"
#include "app/exit.h"
#include "app/resolve.h"
#include "app/settings.h"
#include "config/config.h"
#include "engine/timer.h"
#include "filer/filer.h"
#include "midi_out/midi_open.h"
#include "midi_out/midi_reset.h"
#include "platform/platform.h"
#include "screen/opening_screen.h"

namespace {

[[noreturn]] void usage_exit() {
    // Nothing of the machine has been taken yet, so there is nothing to give back.
    print_usage();
    dos_exit(1);
}

bool interfaces_open = false;

// A termination request from outside (the host's SIGTERM or SIGHUP), taken
// at a keyboard poll: the timer stops driving the song and, as when the play
// loop stops a song, every note is silenced, so that no note hangs on the
// module; then the program leaves the usual way.
void leave_on_terminate(int code) {
    mask_timer_irq();
    if (interfaces_open) midi_sound_off();
    exit_program(code);
}

// Reads the command line into settings; the song argument, or null in filer mode.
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

// The configuration could not be used: the machine is given back in the
// order the set-up took it, then the message, then the exit.
[[noreturn]] void config_failure_exit(int result) {
    dos_set_break(settings.saved_break != 0);
    unhook_stop_key();
    console_restore();
    int code = 0;
    write_message(config_failure_message(result, &code));
    dos_exit(code);
}

// Runs the filer or the named song (or the wild-card run); the exit code.
int run_mode(const char* song) {
    if (song) return run_song_argument(song);
    set_critical_error_handler(on_critical_error);
    return run_filer();
}

}  // namespace

int quelp_main(int argc, char** argv) {
    settings_reset();
    forget_start_dir();
    interfaces_open = false;

    dos_ignore_ctrl_c();
    const char* song = parse_command_line(argc, argv);

    settings.saved_break = dos_get_break() ? 1 : 0;
    dos_set_break(false);

    console_setup();
    hook_stop_key();
    set_terminate_handler(leave_on_terminate);
    show_opening_screen();

    if (int r = read_config(argc > 0 && argv[0] ? argv[0] : ""); r != 0) config_failure_exit(r);
    apply_palette();
    read_clock_flag();

    if (int r = midi_open_interfaces(); r != 0) exit_program(r);
    interfaces_open = true;

    if (save_start_dir() != 0) exit_program(4);

    if (settings.dual_port == 0) {
        settings.cm6_port = 0;
        settings.gsd_port = 0;
    }

    exit_program(run_mode(song));
}
