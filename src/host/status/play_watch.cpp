#include "host/status/play_watch.h"

#include <cctype>
#include <cstring>

#include "pc98/dos/dos_fs.h"
#include "pc98/machine.h"
#include "pc98/pc98_types.h"

namespace {

const char* const SONG_EXTENSIONS[] = {".RCP", ".MID", ".R36", ".STD", ".MFF", ".G36", ".G18"};

const char* WHY_NOT_FOUND = "file not found";
const char* WHY_NOT_A_SONG = "not a Recomposer or Standard MIDI File";

// The file name part of a DOS path.
const char* dos_base_name(const std::string& path) {
    size_t cut = path.find_last_of("\\:/");
    return path.c_str() + (cut == std::string::npos ? 0 : cut + 1);
}

bool same_name(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) return false;
    }
    return *a == *b;
}

bool has_no_extension(const char* dos_path) { return std::strchr(dos_base_name(dos_path), '.') == nullptr; }

// A song the player began to load: the one before it, never played, was
// passed over by the run.
void note_attempt(PlayWatch& w, const std::string& path, const std::string& host, bool failed, MachineTime now) {
    // Each loader the player tries opens the file again: the same song.
    if (!w.attempt.empty() && !same_name(w.attempt.c_str(), path.c_str())) {
        w.skipped = w.attempt;
        w.skipped_why = w.attempt_failed ? WHY_NOT_FOUND : WHY_NOT_A_SONG;
        w.skipped_at = now;
        ++w.skips;
    }
    w.attempt = path;
    w.attempt_host = host;
    w.attempt_failed = failed;
}

void watched_timer(void* ctx, MachineTime now, bool armed, bool masked) {
    play_watch_timer(*static_cast<PlayWatch*>(ctx), now, armed, masked);
}
void watched_open(void* ctx, const char* dos_path, const std::string& host_path, int result, uint16_t handle) {
    play_watch_open(*static_cast<PlayWatch*>(ctx), dos_path, host_path, result, handle);
}
void watched_seek_end(void* ctx, uint16_t handle) { play_watch_seek_end(*static_cast<PlayWatch*>(ctx), handle); }
void watched_close(void* ctx, uint16_t handle) { play_watch_close(*static_cast<PlayWatch*>(ctx), handle); }

}  // namespace

void play_watch_attach(Machine& m, PlayWatch* w) {
    m.observer = PlatformObserver{};
    if (!w) return;
    m.observer.ctx = w;
    m.observer.timer = watched_timer;
    m.observer.file_open = watched_open;
    m.observer.file_seek_end = watched_seek_end;
    m.observer.file_close = watched_close;
}

PlayWatch* play_watch_of(Machine& m) {
    return m.observer.timer == watched_timer ? static_cast<PlayWatch*>(m.observer.ctx) : nullptr;
}

PlayWatch* play_watch() { return machine_installed() ? play_watch_of(machine()) : nullptr; }

bool play_watch_is_song_name(const char* dos_path) {
    const char* dot = std::strrchr(dos_path, '.');
    if (!dot || std::strpbrk(dot, "\\:/")) return false;
    for (const char* e : SONG_EXTENSIONS) {
        if (same_name(dot, e)) return true;
    }
    return false;
}

void play_watch_timer(PlayWatch& w, MachineTime now, bool armed, bool masked) {
    if (w.armed && !w.masked) w.played += now - w.since;
    if (armed && !w.armed) {
        // A new play: the song the player loaded last is on the vector now.
        w.previous_song = w.song;
        w.song = w.attempt;
        w.song_host = w.attempt_host;
        w.attempt.clear();
        w.attempt_host.clear();
        w.played = 0;
        w.began_s = 0;
        w.started = false;
        if (w.new_run) {
            w.run_start = w.next_run_start;
            w.run_first.clear();
            w.new_run = false;
        }
        ++w.plays;
        const bool again = w.count_repeats && w.plays > 1 && same_name(w.song.c_str(), w.previous_song.c_str());
        if (w.replay_same) {
            w.replay_same = false;
        } else {
            w.repeats = again ? w.repeats + 1 : 1;
        }
        if (w.plays + w.skips - w.run_start == 1) {
            w.run_first = w.song;
        } else if (same_name(w.song.c_str(), w.run_first.c_str()) && w.repeats == 1) {
            w.run_start = w.plays + w.skips - 1;  // the run plays its list again
        }
    }
    w.armed = armed;
    w.masked = masked;
    if (armed && !masked) {
        w.since = now;
        w.started = true;
    }
}

void play_watch_open(PlayWatch& w, const char* dos_path, const std::string& host_path, int result,
                     uint16_t handle) {
    if (same_name(dos_base_name(dos_path), "QUELP.CFG")) {
        w.config_path = dos_path;
        w.config_missing = result != DOS_OK;
    }
    if (result != DOS_OK) {
        w.failed_open = dos_path;
        w.failed_open_host = host_path;
        w.failed_open_result = result;
    }
    // A file without extension is a song only once the player loads it (a
    // control file a song names may have none too, and is never loaded so).
    if (!play_watch_is_song_name(dos_path) && !(result == DOS_OK && has_no_extension(dos_path))) return;
    if (result != DOS_OK) {
        note_attempt(w, dos_path, host_path, true, machine().now());
        return;
    }
    w.pending_handle = handle;
    w.pending_path = dos_path;
    w.pending_host = host_path;
}

void play_watch_seek_end(PlayWatch& w, uint16_t handle) {
    if (w.pending_handle != handle) return;
    w.pending_handle = -1;
    note_attempt(w, w.pending_path, w.pending_host, false, machine().now());
    if (w.on_song_load) w.on_song_load(w.on_song_load_ctx, w.pending_host);
}

void play_watch_close(PlayWatch& w, uint16_t handle) {
    if (w.pending_handle != handle) return;
    w.pending_handle = -1;
    // A song file read and closed while nothing plays: the filer is listing
    // a folder, so the next song begins a new run; what was loaded before
    // belongs to the run that ended. (It lists only names with a song
    // extension; a file without one read here is a control file.)
    if (!w.armed && play_watch_is_song_name(w.pending_path.c_str())) {
        w.attempt.clear();
        w.attempt_host.clear();
        w.next_run_start = w.plays + w.skips;
        w.new_run = true;
    }
}

MachineTime play_watch_elapsed(const PlayWatch& w, MachineTime now) {
    return w.played + (w.armed && !w.masked ? now - w.since : 0);
}

bool play_watch_playing(const PlayWatch& w) { return w.armed; }
bool play_watch_paused(const PlayWatch& w) { return w.armed && w.masked && w.started; }
bool play_watch_ended(const PlayWatch& w) { return !w.armed && w.plays > 0; }

void play_watch_count_run(PlayWatch& w, DosFs& fs) {
    if (w.run_counted || w.run_pattern.empty()) return;
    w.run_counted = true;
    DosFind find{};
    for (int r = dosfs_find_first(fs, w.run_pattern.c_str(), DOS_ATTR_DIRECTORY, &find); r == DOS_OK;
         r = dosfs_find_next(fs, &find)) {
        if (!(find.attrib & DOS_ATTR_DIRECTORY) && play_watch_is_song_name(find.name)) w.run_songs.push_back(find.name);
    }
}

unsigned play_watch_run_position(const PlayWatch& w) {
    const char* name = dos_base_name(w.song);
    const auto shown = [&](size_t i) { return same_name(dos_base_name(w.run_songs[i]), name); };
    if (w.run_place > 0) {
        // While the list's next song loads, the song still shown keeps its
        // own place ("3/3 B.MID" would name the next place and the last song).
        if (w.song.empty() || w.run_place > w.run_songs.size() || shown(w.run_place - 1)) return w.run_place;
        for (size_t i = 0; i < w.run_songs.size(); ++i) {
            if (shown(i)) return static_cast<unsigned>(i + 1);
        }
        return w.run_place;
    }
    for (size_t i = 0; i < w.run_songs.size(); ++i) {
        if (same_name(w.run_songs[i].c_str(), name)) return static_cast<unsigned>(i + 1);
    }
    return w.plays + w.skips - w.run_start;
}
