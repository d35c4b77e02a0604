// The quelp program's wiring: the real-time machine, the sinks the QUELP_
// variables name as its MIDI tap, the reports, signals, status line and
// preloader around it, and the player on it.
#include "programs/quelp/run.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/host_machine.h"
#include "host/host_preload.h"
#include "host/host_problems.h"
#include "host/host_reports.h"
#include "host/host_signals.h"
#include "host/song_list.h"
#include "host/status/host_status.h"
#include "host/status/play_watch.h"
#include "host/terminal/host_terminal.h"
#include "pc98/machine_start_up.h"
#include "platform/machine_install.h"
#include "programs/quelp/song_run.h"
#include "sinks/sinks.h"

namespace {

HostMachine* g_host = nullptr;

// The real-time machine as the QUELP_ variables describe it, its MIDI lines
// to their sinks, installed and running; 0, or the exit code of a problem
// with the sinks (told before the machine starts up).
int start_machine(HostMachine& host) {
    g_host = &host;
    // File and port sinks work on threads of their own; the synth plays each
    // message at its machine time on this machine's clock.
    sinks_router().threaded = true;
    // (The host's clock: a seek moves the machine's on, never the sound's.)
    sinks_router().clock = SinkClock{[](void* ctx) { return static_cast<HostMachine*>(ctx)->real_now(); }, &host};
    if (int code = host_configure_sinks(sinks_router()); code != 0) return code;
    // A recording on standard output has it alone: the screen's text, when
    // it is not drawn, goes to standard error.
    if (sinks_router().stdout_taken) terminal_stream_to_stderr();
    // Later ones wait while the PC-98 screen has the terminal.
    host_reports_install(sinks_router());
    MachineStartUp how;
    machine_start_up(host, how);
    bus_connect_midi(host.bus, sinks_tap(sinks_router()), sinks_router_line_connected(sinks_router(), MIDI_LINE_SERIAL));
    machine_install(&host);
    host_signals_install(&host.pending_signal, [] {
        if (g_host) g_host->wake_foreground();
    });
    host.start();
    return 0;
}

// A working folder too deep for DOS is a drive of its own: said where the
// filer's user looks (the status line), else on standard error.
void tell_deep_working_folder(HostMachine& host) {
    const char drive = machine_working_folder_drive();
    if (!drive) return;
    const std::string why = std::string("this folder's path is too long for DOS: it is drive ") + drive + ":";
    if (PlayWatch* watch = play_watch_of(host)) {
        watch->told = why;
        watch->told_at = host.now();
    } else {
        std::fprintf(stderr, "quelp: %s\n", why.c_str());
    }
}

}  // namespace

int quelp_run(int argc, char** argv, int (*player_main)(int, char**)) {
    const HostCommandLine line = host_command_line(std::vector<std::string>(argv + 1, argv + argc));
    if (!line.error.empty()) {
        std::fprintf(stderr, "quelp: %s\n", line.error.c_str());
        return 1;
    }
    static HostMachine host;
    if (int code = start_machine(host); code != 0) return code;
    host.start_skip = static_cast<MachineTime>(line.start_s * static_cast<double>(TIME_UNITS_PER_SECOND));

    // The words reach the player in DOS form, the program's own first.
    const std::string program = machine_program_dos_path(host);
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    const std::string exe_path = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
    host_status_start_at(line.start_s);
    if (line.songs.size() > 1) host.end_process(host_play_list(host, line, player_main, program, exe_path));

    std::vector<std::string> args = {argc > 0 ? argv[0] : "quelp"};
    if (!program.empty()) args[0] = program;
    std::vector<std::string> words;
    // --repeat with one song (or none) is the player's own -R.
    if (line.repeat) words.push_back("-R");
    for (const HostCommandLine::Word& w : line.words) words.push_back(w.text);
    if (line.repeat) args.push_back("-R");
    for (const HostCommandLine::Word& w : line.words) {
        args.push_back(w.song ? machine_dos_song_word(host, w.text) : machine_dos_word(host, w.text));
    }
    host_status_install(host, sinks_router(), std::vector<std::string>(args.begin() + 1, args.end()), exe_path);
    host_preload_install(host, sinks_router(), words, exe_path);
    host_problems_notice_on_load(play_watch_of(host));
    tell_deep_working_folder(host);
    // One song (not a * run, not the filer): a seek back plays it again.
    const bool one_song = line.songs.size() == 1 && line.songs[0].find('*') == std::string::npos;
    host.single_song = one_song;
    for (const std::string& o : line.options) host.single_repeats = host.single_repeats || is_repeat_option(o);
    host.single_repeats = host.single_repeats || line.repeat;
    for (;;) {
        std::vector<char*> dos_argv;
        for (std::string& a : args) dos_argv.push_back(a.data());
        dos_argv.push_back(nullptr);
        int code;
        try {
            code = player_main(static_cast<int>(args.size()), dos_argv.data());
        } catch (const HostRunEnd& end) {
            code = end.code;
        }
        if (host.restart_requested && code == 0) {
            host.restart_requested = false;
            continue;
        }
        host.runs_in_list = false;
        host.exit(code);
    }
}
