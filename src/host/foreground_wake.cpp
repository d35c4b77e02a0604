#include "host/foreground_wake.h"

#include <algorithm>

namespace {

ForegroundNext sleep_until(MachineTime wake, MachineTime now, bool arm) {
    if (wake == INT64_MAX) return {false, FOREGROUND_SLEEP_FOREVER, arm};
    return {false, wake <= now ? 0 : wake - now, arm};
}

}  // namespace

ForegroundNext foreground_next(const ForegroundWake& w, const ForegroundView& v) {
    if (!v.for_handlers) return sleep_until(v.draw_due, v.now, false);
    // The next frame in which a pass may run: a frame after the last pass
    // (three while passes are quiet), and not before the terminal may draw
    // what it writes.
    const MachineTime gap = w.quiet_passes >= FOREGROUND_QUIET_PASSES ? FOREGROUND_QUIET_FRAME : FOREGROUND_FRAME;
    const MachineTime frame = std::max(w.last_pass + gap, v.frame);
    if (v.handler_runs != w.runs_seen) {
        if (frame <= v.now) return {true, 0, false};
        return sleep_until(std::min(frame, v.draw_due), v.now, false);
    }
    // No run since the last pass: within its frame, more are likely (a song
    // plays), so the foreground looks again when the frame ends; once a
    // frame has gone by with none, it waits for the next run.
    if (v.now < w.last_pass + gap) return sleep_until(std::min(frame, v.draw_due), v.now, false);
    return sleep_until(v.draw_due, v.now, true);
}

void foreground_pass(ForegroundWake& w, uint64_t handler_runs, MachineTime now) {
    w.runs_seen = handler_runs;
    w.last_pass = now;
    w.pass_open = true;
}

void foreground_pass_done(ForegroundWake& w, bool did_something) {
    if (did_something) {
        w.quiet_passes = 0;
    } else if (w.pass_open && w.quiet_passes < FOREGROUND_QUIET_PASSES) {
        ++w.quiet_passes;
    }
    w.pass_open = false;
}
