// Problems with where the sound goes, told before the PC-98 screen takes the
// terminal: a value no sink could use ends the program with code 1; a sink,
// audio driver, MIDI port or SoundFont that cannot be used is listed and the
// program waits for a key (Esc, q or Ctrl+C: end with code 1; a signal: 128 + n,
// the terminal's modes put back first). A synth that is silent
// only because there is no sound device waits for nothing: the status line
// says so while the song plays, and the one line that says so waits for a
// song to load (host_problems_song_loading), so a run that plays nothing
// does not begin with it.
#pragma once

struct PlayWatch;
struct SinkRouter;

// Routes the lines as the QUELP_ environment says; 0 to go on, else the
// exit code.
int host_configure_sinks(SinkRouter& r);
// quelp --list-ports: every MIDI port a QUELP_SINK value can name, one a
// line on standard output (what is missing on standard error); the exit code.
int host_list_ports();

// A song is loading: the notice that waited for one is told now, or at the
// exit when the screen has the terminal.
void host_problems_song_loading();
// The notice held for the exit (the terminal is the user's again).
void host_problems_at_exit();
// The notice waits for w's next song load (told now when nobody watches).
void host_problems_notice_on_load(PlayWatch* w);
