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

int host_play_list(HostMachine& m, const HostCommandLine& line, int (*player_main)(int, char**),
                   const std::string& program, const std::string& exe) {
    std::vector<std::string> options;
    bool repeat = line.repeat;
    for (const std::string& o : line.options) {
        // The player's -R repeats a single song; over a list it repeats the list.
        if (is_repeat_option(o)) {
            repeat = true;
        } else {
            options.push_back(o);
        }
    }
    std::vector<std::string> dos_songs;
    for (const std::string& s : line.songs) dos_songs.push_back(machine_dos_song_word(m, s));

    SongList list;
    song_list_start(list, line.songs.size(), line.shuffle, line.seed_given ? line.seed : std::random_device{}(),
                    repeat);
    host_status_install(m, sinks_router(), options, exe);
    // The first song's programs load at once; each later one's as it loads.
    std::vector<std::string> preload_words = options;
    preload_words.push_back(line.songs[song_list_current(list)]);
    host_preload_install(m, sinks_router(), preload_words, exe);
    host_problems_notice_on_load(play_watch_of(m));
    PlayWatch* w = play_watch_of(m);
    // A song played again by the previous-song key is no repeat of it.
    if (w) w->count_repeats = false;
    m.runs_in_list = true;
    int first_failure = 0, failures = 0, code = 0;
    size_t failed_in_a_row = 0;
    std::set<size_t> failed;  // the songs that could not be played
    bool going_back = false;  // the last move was to the previous song
    for (;;) {
        const size_t song = song_list_current(list);
        if (w) {
            w->run_songs.clear();
            for (size_t i : list.order) w->run_songs.push_back(dos_songs[i]);
            w->run_place = static_cast<unsigned>(list.position + 1);
        }
        std::vector<std::string> args = {program.empty() ? "QUELP" : program};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(dos_songs[song]);
        const MachineTime began = m.now();
        code = run_player(player_main, args);
        if (song_run_skips(code)) {
            // Each file is told once, however often the list comes to it.
            if (failed.insert(song).second) {
                ++failures;
                host_reports_write("quelp: " + line.songs[song] + ": " + song_run_skip_reason(code) + "; skipped");
            }
            if (first_failure == 0) first_failure = code;
            if (w) {
                w->skipped = dos_songs[song];
                w->skipped_why = song_run_skip_reason(code);
                w->skipped_at = m.now();
                ++w->skips;
                w->attempt.clear();
                w->attempt_host.clear();
            }
            // Every song of the list failed in turn: nothing would ever play.
            if (++failed_in_a_row >= list.order.size()) break;
            // Going back, a song that cannot be played is passed over backwards.
            if (going_back && list.position > 0) {
                song_list_previous(list);
                continue;
            }
        } else if (code != 0) {
            break;  // ESC, or a failure of the run as a whole
        } else {
            failed_in_a_row = 0;
        }
        going_back = false;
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
                going_back = true;
            }
            continue;
        }
        if (!song_list_next(list)) break;
    }
    m.runs_in_list = false;
    if (failures > 0) {
        m.exit_line = "quelp: " + std::to_string(failures) + (failures == 1 ? " song" : " songs") +
                      " of the list could not be played";
    }
    if (code == 10 || (code != 0 && !song_run_skips(code))) return code;
    return first_failure;
}
