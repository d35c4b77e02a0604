#include "host/status/status_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/play_time.h"
#include "common/sjis.h"

namespace {

// The file name part of a DOS path as the terminal shows it: the player's
// names are Shift-JIS bytes.
std::string shown_name(const std::string& path) {
    size_t cut = path.find_last_of("\\:/");
    return sjis_to_utf8(path.substr(cut == std::string::npos ? 0 : cut + 1));
}

void add(std::string& line, const std::string& part) {
    if (part.empty()) return;
    if (!line.empty()) line += "  ";
    line += part;
}

// Which pass of a repeating song `elapsed` falls in, 1 the first; 0 when
// the song does not repeat.
unsigned loop_number(const PlayWatch& w, const SongLength& length, double elapsed) {
    if (length.known && length.loops_forever && length.pass_s > 0) {
        if (elapsed < length.intro_s) return 1;
        return 1 + static_cast<unsigned>((elapsed - length.intro_s) / length.pass_s);
    }
    // A song that starts over by itself (while a user command runs) plays
    // on past its end; one begun past its end (--start) never started over.
    if (length.known && length.length_s > 0 && elapsed >= length.length_s + 1 && w.began_s < length.length_s) {
        return 1 + static_cast<unsigned>(elapsed / length.length_s);
    }
    return w.repeats > 1 ? w.repeats : 0;
}

// The first time past `elapsed` (seconds) that is `from` + a whole number
// (1 or more) of `step`s.
double next_step(double elapsed, double from, double step) {
    return from + (std::floor(std::max(0.0, elapsed - from) / step) + 1) * step;
}

}  // namespace

MachineTime status_line_next_change(const PlayWatch& w, const SongLength& length, MachineTime now) {
    MachineTime next = INT64_MAX;
    if (!w.skipped.empty() && now - w.skipped_at < STATUS_SKIP_SHOWN) next = w.skipped_at + STATUS_SKIP_SHOWN;
    if (!w.told.empty() && now - w.told_at < STATUS_SKIP_SHOWN) next = std::min(next, w.told_at + STATUS_SKIP_SHOWN);
    if (w.plays == 0 || !w.armed || w.masked) return next;  // the time played stands still
    // Elapsed time moves with `now`; the next second of it, and the next
    // loop boundary of a song that repeats (in seconds, as the text counts).
    const double elapsed =
        static_cast<double>(play_watch_elapsed(w, now)) / static_cast<double>(TIME_UNITS_PER_SECOND);
    double at = std::floor(elapsed) + 1;
    if (length.known && length.loops_forever && length.pass_s > 0) {
        at = std::min(at, next_step(elapsed, length.intro_s, length.pass_s));
    } else if (length.known && length.length_s > 0) {
        const double past = length.length_s + 1;
        if (elapsed < past) {
            if (at > length.length_s) at = past;  // from the length on it reads as the length until then
        } else {
            at = std::min(at, next_step(elapsed, 0, length.length_s));
        }
    }
    const auto ahead = static_cast<MachineTime>(std::ceil((at - elapsed) * static_cast<double>(TIME_UNITS_PER_SECOND)));
    return std::min(next, now + std::max<MachineTime>(ahead, 1));
}

std::string status_time(double seconds) {
    if (seconds < 0) return "--:--";
    return play_time_text(static_cast<long>(std::floor(seconds)));
}

std::string status_line_text(const PlayWatch& w, const SongLength& length, const std::string& sound,
                             MachineTime now) {
    std::string line;
    if (w.plays > 0) {
        const double elapsed =
            static_cast<double>(play_watch_elapsed(w, now)) / static_cast<double>(TIME_UNITS_PER_SECOND);
        const bool forever = length.known && length.loops_forever;
        const double total = !length.known ? -1 : forever ? length.pass_s : length.length_s;
        if (play_watch_paused(w)) {
            line = "PAUSED";
        } else if (play_watch_ended(w)) {
            line = "ended";
        } else if (!w.started) {
            line = "starting";
        }
        // The song's end is seen a little after its last tick (the
        // foreground's next look): up to a second over the length reads as
        // the length, so a song that played to its end reads "ended 0:07 /
        // 0:07". Further over, it started again (while a user command ran).
        const bool just_past = !forever && length.known && total > 0 && elapsed > total && elapsed < total + 1;
        add(line, status_time(just_past ? total : elapsed) + " / " + (forever ? "pass " : "") + status_time(total));
        if (unsigned loop = loop_number(w, length, elapsed); loop > 0) add(line, "loop " + std::to_string(loop));
        std::string place;
        if (!w.run_songs.empty()) {
            place = std::to_string(play_watch_run_position(w)) + "/" + std::to_string(w.run_songs.size()) + " ";
        } else if (play_watch_run_position(w) > 1 && w.repeats <= 1) {
            place = "song " + std::to_string(play_watch_run_position(w)) + " ";
        }
        add(line, place + shown_name(w.song));
        if (length.file_tracks > length.tracks_played) {
            add(line, std::to_string(length.tracks_played) + " of " + std::to_string(length.file_tracks) + " tracks play");
        }
    }
    if (!w.skipped.empty() && now - w.skipped_at < STATUS_SKIP_SHOWN) {
        add(line, "skipped " + shown_name(w.skipped) + ": " + (w.skipped_why ? w.skipped_why : ""));
    }
    if (!w.told.empty() && now - w.told_at < STATUS_SKIP_SHOWN) add(line, w.told);
    add(line, sound);
    return line;
}
