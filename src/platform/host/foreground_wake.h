// When the real-time machine's foreground wakes while it has nothing to do.
// A foreground that polls the keyboard and finds neither a key nor anything
// it did since its last poll (no port access, nothing written to the screen)
// sleeps on the terminal. What else can change what its next pass shows is
// a handler run on the interrupt thread: after one, it runs a pass, at most
// once a frame, since the terminal shows no more. A screen change it made
// that the terminal has not drawn yet wakes it when the drawing is due.
#pragma once

#include <cstdint>

#include "platform/time.h"

constexpr MachineTime FOREGROUND_FRAME = 16 * TIME_UNITS_PER_MS;
constexpr MachineTime FOREGROUND_SLEEP_FOREVER = -1;

struct ForegroundWake {
    uint64_t runs_seen = 0;        // handler runs the foreground has had a pass for
    MachineTime last_pass = -FOREGROUND_FRAME;  // when it had the last one
};

// How long the idle foreground sleeps from `now`: 0 to run a pass at once,
// FOREGROUND_SLEEP_FOREVER to wait for a key or a handler run. draw_due is
// when an undrawn change of the screen is to be drawn (INT64_MAX: none).
MachineTime foreground_sleep_time(const ForegroundWake& w, uint64_t handler_runs, MachineTime now,
                                  MachineTime draw_due);

// The foreground runs a pass at `now` for the handler runs counted so far.
void foreground_pass(ForegroundWake& w, uint64_t handler_runs, MachineTime now);
