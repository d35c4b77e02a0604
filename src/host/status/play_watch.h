// What is playing, as the machine sees it: which song file the player
// loaded, whether its tick handler is on the timer vector, whether the timer
// interrupt is masked (a pause) and for how long the song has played. Fed by
// the platform's own observations (file opens, vector 08h, the interrupt
// mask), never by the player; read by the host's status line and exit line.
// Written and read on the foreground only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/time.h"

struct DosFs;
class Machine;

struct PlayWatch {
    // The song of the current (or last) play: DOS path as the player opened
    // it, and the host file behind it.
    std::string song;
    std::string song_host;
    unsigned plays = 0;    // plays begun since start: the song's number in a run
    unsigned repeats = 0;  // plays of this song in a row (2 and more: it repeats)
    unsigned skips = 0;    // songs loaded and never played (skipped by a run)
    // A song of a run that was not played: its DOS path, why, and when.
    std::string skipped;
    const char* skipped_why = nullptr;
    MachineTime skipped_at = 0;
    // A notice of the host's own about the run (a user command that
    // failed), shown for a while, and when it came.
    std::string told;
    MachineTime told_at = 0;
    // The exit line's facts: the last file that could not be opened, and
    // whether the configuration file was among them.
    std::string failed_open;
    std::string failed_open_host;  // where it leads on the host ("" when nowhere)
    int failed_open_result = 0;  // its DOS error
    bool config_missing = false;
    std::string config_path;
    // A `*` run from the command line: its DOS pattern, and the songs it
    // selects (file names in directory order, counted once at the first play).
    std::string run_pattern;
    std::vector<std::string> run_songs;
    bool run_counted = false;
    // The host's own list of songs (several on the command line): the
    // current song's place in run_songs, 1 the first; 0 when no list.
    unsigned run_place = 0;
    // Plays of the same song in a row count as its repeats (-R); a list's
    // runs do not count them.
    bool count_repeats = true;
    // The next play is the same song started again for a seek back: it is
    // no repeat of it.
    bool replay_same = false;
    // Where in the song the current play began (--start), in seconds: a
    // play begun past the song's end shows no loop for the time over it.
    double began_s = 0;
    // Told the host path of each song file the player loads, before it plays (null: nobody).
    void (*on_song_load)(void* ctx, const std::string& host_path) = nullptr;
    void* on_song_load_ctx = nullptr;
    // internal:
    bool armed = false;    // vector 08h holds a handler other than the BIOS's
    bool masked = true;    // IRQ 0 masked at the interrupt controller
    bool started = false;  // the timer ran at least once in this play
    MachineTime since = 0;   // start of the running stretch
    MachineTime played = 0;  // play time before `since`
    std::string attempt;     // song being loaded (not yet on the vector)
    std::string attempt_host;
    bool attempt_failed = false;
    int pending_handle = -1;  // song file opened, not yet read as a song
    std::string pending_path;
    std::string pending_host;
    std::string previous_song;
    // Where the current run began: plays + skips before its first song. A
    // new run begins after the filer lists a folder again (it reads song
    // titles with no song playing), from its next play on; a run that comes
    // back to its first song (a repeat) counts from 1 again.
    unsigned run_start = 0;
    std::string run_first;
    bool new_run = false;
    unsigned next_run_start = 0;
};

// Makes w watch what the platform sees of m's player (null: nobody watches).
void play_watch_attach(Machine& m, PlayWatch* w);
// The watch m's platform tells, or null.
PlayWatch* play_watch_of(Machine& m);
// The watch of the installed machine, or null when it keeps none.
PlayWatch* play_watch();

// Vector 08h or the timer interrupt's mask changed (armed: a handler other
// than the BIOS's; masked: IRQ 0 masked).
void play_watch_timer(PlayWatch& w, MachineTime now, bool armed, bool masked);
// A file open by the player: its DOS path, handle and result (0 = opened);
// host_path is where the DOS path leads on the host.
void play_watch_open(PlayWatch& w, const char* dos_path, const std::string& host_path, int result,
                     uint16_t handle);
// The player moved to the end of an open file: a song being loaded takes
// the file's size this way, a title read never does.
void play_watch_seek_end(PlayWatch& w, uint16_t handle);
// The file of an open handle was closed.
void play_watch_close(PlayWatch& w, uint16_t handle);

// Time the current (or last) song has played, pauses left out.
MachineTime play_watch_elapsed(const PlayWatch& w, MachineTime now);
// The song's tick handler is installed.
bool play_watch_playing(const PlayWatch& w);
// The song has begun and its timer interrupt is masked: HOME CLR holds it.
bool play_watch_paused(const PlayWatch& w);
// The last play has ended (the BIOS handler is back).
bool play_watch_ended(const PlayWatch& w);
// Lists the songs a `*` run selects (once; the pattern is w.run_pattern).
void play_watch_count_run(PlayWatch& w, DosFs& fs);
// The current song's number in its run: its place among the run's songs
// when the run was counted, else the songs played or skipped so far.
unsigned play_watch_run_position(const PlayWatch& w);
// True for a name with one of the player's song extensions.
bool play_watch_is_song_name(const char* dos_path);
