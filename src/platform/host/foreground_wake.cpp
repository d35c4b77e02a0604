#include "platform/host/foreground_wake.h"

#include <algorithm>

MachineTime foreground_sleep_time(const ForegroundWake& w, uint64_t handler_runs, MachineTime now,
                                  MachineTime draw_due) {
    MachineTime wake = draw_due;
    if (handler_runs != w.runs_seen) wake = std::min(wake, w.last_pass + FOREGROUND_FRAME);
    if (wake == INT64_MAX) return FOREGROUND_SLEEP_FOREVER;
    return wake <= now ? 0 : wake - now;
}

void foreground_pass(ForegroundWake& w, uint64_t handler_runs, MachineTime now) {
    w.runs_seen = handler_runs;
    w.last_pass = now;
}
