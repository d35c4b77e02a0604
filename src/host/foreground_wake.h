// When the real-time machine's foreground wakes while it has nothing to do.
// A foreground that polls the keyboard and finds neither a key nor anything
// it did since its last poll (no port access, nothing written to the screen)
// sleeps on the terminal. What else can change what its next pass shows is
// a handler run on the interrupt thread: after one, it runs a pass, at most
// once a frame and when the terminal may draw the next frame, since the
// terminal shows no more. The pass comes before the frame is drawn, so what
// it writes is drawn at once, and one wake-up serves both.
//
// While handlers keep running (a song plays) the foreground sleeps a frame
// at a time, on its own timeout: it asks the interrupt thread for a wake-up
// only when a whole frame went by with no handler run (a paused or ended
// song), so a playing song costs one wake-up a frame and no more.
//
// Passes that find nothing to do (no port access, nothing written to the
// screen) for a second in a row show that what the handlers change is not
// on the screen: from then on a pass comes every third frame, until one does
// something. A change is then drawn at most FOREGROUND_QUIET_FRAME after the
// handler made it, instead of a frame after.
#pragma once

#include <cstdint>

#include "common/time.h"

constexpr MachineTime FOREGROUND_FRAME = 16 * TIME_UNITS_PER_MS;
constexpr MachineTime FOREGROUND_QUIET_FRAME = 3 * FOREGROUND_FRAME;
constexpr int FOREGROUND_QUIET_PASSES = 62;  // a second of frames
constexpr MachineTime FOREGROUND_SLEEP_FOREVER = -1;

struct ForegroundWake {
    uint64_t runs_seen = 0;        // handler runs the foreground has had a pass for
    MachineTime last_pass = -FOREGROUND_FRAME;  // when it had the last one
    int quiet_passes = 0;          // passes in a row that did nothing
    bool pass_open = false;        // a pass was run and has not been told done
};

// What the idle foreground sees when it decides how to sleep.
struct ForegroundView {
    uint64_t handler_runs;  // counted by the interrupt thread so far
    bool for_handlers;      // a poll that returns for handler runs (a wait for a key does not)
    MachineTime now;
    MachineTime frame;      // when the terminal may draw its next frame (now or earlier: it may)
    MachineTime draw_due;   // when what is not drawn yet (screen, status) is to be drawn; INT64_MAX: none
};

struct ForegroundNext {
    bool pass;          // run a pass now (before anything is drawn)
    MachineTime sleep;  // else how long to sleep: 0 to draw or look again now, FOREGROUND_SLEEP_FOREVER
    bool arm;           // the sleep asks the interrupt thread to end it at its next handler run
};

ForegroundNext foreground_next(const ForegroundWake& w, const ForegroundView& v);

// The foreground runs a pass at `now` for the handler runs counted so far.
void foreground_pass(ForegroundWake& w, uint64_t handler_runs, MachineTime now);
// The foreground polls again after a pass (or a key): whether it did
// something since (a port access, a screen write).
void foreground_pass_done(ForegroundWake& w, bool did_something);
