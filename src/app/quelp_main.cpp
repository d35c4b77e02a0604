#include "app/quelp_main.h"

#include "app/console_setup.h"
#include "app/exit.h"
#include "app/player_reset.h"
#include "app/play_song.h"
#include "app/resolve.h"
#include "app/start_up.h"
#include "config/config.h"
#include "engine/timer.h"
#include "filer/filer.h"
#include "midi_out/midi_reset.h"
#include "midi_out/player_settings.h"
#include "platform/platform.h"
#include "screen/opening_screen.h"

bool interfaces_open = false;
bool timer_ran_before_stop = false;

namespace {

// A termination request from outside (the host's SIGINT, SIGQUIT, SIGTERM
// or SIGHUP), taken
// at a keyboard poll: the timer stops driving the song and, as when the play
// loop stops a song, every note is silenced, so that no note hangs on the
// module; then the program leaves the usual way.
void leave_on_terminate(int code) {
    mask_timer_irq();
    if (interfaces_open) midi_sound_off();
    exit_program(code);
}

// A stop from outside (the host's SIGTSTP): the song waits with every note
// silenced, as while paused, and goes on from the same tick afterwards.
void pause_on_stop(bool stopping) {
    if (stopping) {
        timer_ran_before_stop = !timer_irq_masked();
        mask_timer_irq();
        if (interfaces_open) midi_sound_off();
    } else if (timer_ran_before_stop) {
        unmask_timer_irq();
    }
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
    return run_filer(play_song_from_filer);
}

}  // namespace

int quelp_main(int argc, char** argv) {
    player_reset();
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
    set_suspend_handler(pause_on_stop);
    show_opening_screen();

    if (int r = read_config(argc > 0 && argv[0] ? argv[0] : ""); r != 0) config_failure_exit(r);
    apply_palette();
    open_interfaces_and_start_dir();
    interfaces_open = true;

    exit_program(run_mode(song));
}
