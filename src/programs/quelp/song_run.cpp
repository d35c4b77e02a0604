#include "programs/quelp/song_run.h"

#include <random>
#include <set>
#include <vector>

#include "host/host_machine.h"
#include "host/host_preload.h"
#include "host/host_problems.h"
#include "host/host_reports.h"
#include "host/status/host_status.h"
#include "host/song_list.h"
#include "pc98/machine_start_up.h"
#include "host/status/play_watch.h"
#include "sinks/sinks.h"

namespace {

// A previous-song key after this much of a song starts it again instead.
constexpr MachineTime PREVIOUS_RESTARTS_AFTER = 3 * TIME_UNITS_PER_SECOND;

// One run of the player: its exit code.
int run_player(int (*player_main)(int, char**), std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    try {
        return player_main(static_cast<int>(args.size()), argv.data());
    } catch (const HostRunEnd& end) {
        return end.code;
    }
}

}  // namespace

bool song_run_skips(int code) { return code >= 2 && code <= 5; }

const char* song_run_skip_reason(int code) {
    switch (code) {
    case 2: return "file not found";
    case 3: return "the file could not be read";
    case 4: return "too large for the player's memory";
    case 5: return "not a Recomposer or Standard MIDI File";
    default: return "";
    }
}

namespace {

// What a list's run has met so far.
struct ListRun {
    int first_failure = 0, failures = 0;
    size_t failed_in_a_row = 0;
    std::set<size_t> failed;  // the songs that could not be played
    bool going_back = false;  // the last move was to the previous song
};

// The player's options for each song of a list; the player's -R repeats a
// single song, so over a list it is taken out and repeats the list.
std::vector<std::string> list_player_options(const HostCommandLine& line, bool& repeat) {
    std::vector<std::string> options;
    repeat = line.repeat;
    for (const std::string& o : line.options) {
        if (is_repeat_option(o)) {
            repeat = true;
        } else {
            options.push_back(o);
        }
    }
    return options;
}

// The status line and the preloader for a list, the first song's programs
// loaded at once (each later one's as it loads); the status line's watcher.
PlayWatch* list_watch_install(HostMachine& m, const HostCommandLine& line, const std::vector<std::string>& options,
                              size_t first, const std::string& exe) {
    host_status_install(m, sinks_router(), options, exe);
    std::vector<std::string> preload_words = options;
    preload_words.push_back(line.songs[first]);
    host_preload_install(m, sinks_router(), preload_words, exe);
    host_problems_notice_on_load(play_watch_of(m));
    PlayWatch* w = play_watch_of(m);
    // A song played again by the previous-song key is no repeat of it.
    if (w) w->count_repeats = false;
    return w;
}

// The list and the place in it, as the status line shows them.
void show_list_place(PlayWatch* w, const SongList& list, const std::vector<std::string>& dos_songs) {
    if (!w) return;
    w->run_songs.clear();
    for (size_t i : list.order) w->run_songs.push_back(dos_songs[i]);
    w->run_place = static_cast<unsigned>(list.position + 1);
}

// A song that could not be played: told on standard error once, however
// often the list comes to it, and on the status line each time.
void tell_skipped(ListRun& run, HostMachine& m, PlayWatch* w, const std::string& host_name,
                  const std::string& dos_name, size_t song, int code) {
    if (run.failed.insert(song).second) {
        ++run.failures;
        host_reports_write("quelp: " + host_name + ": " + song_run_skip_reason(code) + "; skipped");
    }
    if (run.first_failure == 0) run.first_failure = code;
    if (!w) return;
    w->skipped = dos_name;
    w->skipped_why = song_run_skip_reason(code);
    w->skipped_at = m.now();
    ++w->skips;
    w->attempt.clear();
    w->attempt_host.clear();
}

}  // namespace

int host_play_list(HostMachine& m, const HostCommandLine& line, int (*player_main)(int, char**),
                   const std::string& program, const std::string& exe) {
    bool repeat = false;
    const std::vector<std::string> options = list_player_options(line, repeat);
    std::vector<std::string> dos_songs;
    for (const std::string& s : line.songs) dos_songs.push_back(machine_dos_song_word(m, s));

    SongList list;
    song_list_start(list, line.songs.size(), line.shuffle, line.seed_given ? line.seed : std::random_device{}(),
                    repeat);
    PlayWatch* w = list_watch_install(m, line, options, song_list_current(list), exe);
    m.runs_in_list = true;
    ListRun run;
    int code = 0;
    for (;;) {
        const size_t song = song_list_current(list);
        show_list_place(w, list, dos_songs);
        std::vector<std::string> args = {program.empty() ? "QUELP" : program};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(dos_songs[song]);
        const MachineTime began = m.now();
        code = run_player(player_main, args);
        if (song_run_skips(code)) {
            tell_skipped(run, m, w, line.songs[song], dos_songs[song], song, code);
            // Every song of the list failed in turn: nothing would ever play.
            if (++run.failed_in_a_row >= list.order.size()) break;
            // Going back, a song that cannot be played is passed over backwards.
            if (run.going_back && list.position > 0) {
                song_list_previous(list);
                continue;
            }
        } else if (code != 0) {
            break;  // ESC, or a failure of the run as a whole
        } else {
            run.failed_in_a_row = 0;
        }
        run.going_back = false;
        if (m.restart_requested) {
            // A seek back: the same song again, from the place sought.
            m.restart_requested = false;
            continue;
        }
        if (m.previous_requested) {
            m.previous_requested = false;
            const MachineTime played = w ? play_watch_elapsed(*w, m.now()) : m.now() - began;
            if (played < PREVIOUS_RESTARTS_AFTER && list.position > 0) {
                song_list_previous(list);
                run.going_back = true;
            }
            continue;
        }
        if (!song_list_next(list)) break;
    }
    m.runs_in_list = false;
    if (run.failures > 0) {
        m.exit_line = "quelp: " + std::to_string(run.failures) + (run.failures == 1 ? " song" : " songs") +
                      " of the list could not be played";
    }
    if (code == 10 || (code != 0 && !song_run_skips(code))) return code;
    return run.first_failure;
}
