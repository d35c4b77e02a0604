// The host's additions around the PC-98 screen on the user's terminal: the
// status line (below the screen, or in the window title) and the channel
// meters, drawn from the play watch and the bytes that leave the MIDI
// interfaces. QUELP_STATUS=off leaves the terminal to the PC-98 screen alone.
#pragma once

#include <string>
#include <vector>

#include "common/time.h"

class Machine;
struct SinkRouter;

// Gives the machine its play watch and the router its channel meters.
// song_args are the DOS arguments the player gets (a lone `*` name starts a
// run whose songs are counted); program is the host path of quelp, beside
// which quelp-render measures the songs' lengths.
void host_status_install(Machine& m, SinkRouter& r, const std::vector<std::string>& song_args,
                         const std::string& program);
// Places the PC-98 screen for the terminal's size (before a frame is drawn).
void host_status_arrange();
// Draws the status line and meters when due (about five times a second), or
// all of them again when `all` (the terminal was redrawn).
void host_status_render(Machine& m, bool all);
// The next machine time the status or meters change without anything else
// happening (a clock second, a decaying meter); INT64_MAX when nothing moves.
MachineTime host_status_due(Machine& m);
// Ends a length measurement still running and gives the window its title back.
void host_status_end();
// Shows (true) or takes away the keys overlay over the PC-98 screen (the
// host's keys and the player's, in English); nothing with QUELP_STATUS=off.
void host_status_show_keys(bool shown);
bool host_status_keys_shown();
// A host key's answer ("level +2 dB", a seek's place) before the status
// line's text for a few seconds from machine time now.
void host_status_notice(const std::string& text, MachineTime now);
// The first song begins at start_s seconds (--start): a place at or past
// the end of a song that ends is told once its length is known.
void host_status_start_at(double start_s);
// The machine's clock moved on by `by` at once (a seek's jump): a notice
// shown stays for its time.
void host_status_clock_moved(MachineTime by);
