// When the real-time machine's idle foreground wakes: a pass for handler
// runs once a frame, in step with the terminal's frames; no wake-up asked of
// the interrupt thread while handlers keep running; and otherwise not before
// a key or a drawing.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/foreground_wake.h"

namespace {

constexpr MachineTime MS = TIME_UNITS_PER_MS;
constexpr MachineTime NONE = INT64_MAX;

struct WakeCase {
    const char* what;
    uint64_t runs;  // handler runs counted so far (7 at the last pass, at 100 ms)
    bool for_handlers;
    MachineTime now, frame, draw_due;
    ForegroundNext want;
};

TEST(ForegroundWake, DecidesPassSleepAndWakeUp) {
    ForegroundWake w;
    foreground_pass(w, 7, 100 * MS);
    const MachineTime end = 100 * MS + FOREGROUND_FRAME;  // the last pass's frame ends
    const WakeCase cases[] = {
        {"a run, the frame over, the terminal may draw: pass", 8, true, end, end, NONE, {true, 0, false}},
        {"a run within the frame: until its end, no wake-up", 9, true, 104 * MS, 104 * MS, NONE,
         {false, end - 104 * MS, false}},
        {"a run, the terminal draws later than the frame: until it may", 8, true, end, end + 3 * MS, end + 3 * MS,
         {false, 3 * MS, false}},
        {"a run, a drawing due first: until the drawing", 8, true, 104 * MS, 104 * MS, 108 * MS,
         {false, 4 * MS, false}},
        {"no run yet within the frame: look again at its end", 7, true, 104 * MS, 104 * MS, NONE,
         {false, end - 104 * MS, false}},
        {"no run for a whole frame: until the next one", 7, true, end, end, NONE,
         {false, FOREGROUND_SLEEP_FOREVER, true}},
        {"no run for a frame, a drawing due: until it or a run", 7, true, end, end, end + 6 * MS,
         {false, 6 * MS, true}},
        {"a drawing overdue", 7, true, end, end, 103 * MS, {false, 0, true}},
        {"a key wait: runs do not count", 9, false, end, end, NONE, {false, FOREGROUND_SLEEP_FOREVER, false}},
        {"a key wait with a drawing due", 9, false, 104 * MS, 104 * MS, 110 * MS, {false, 6 * MS, false}},
    };
    ForegroundWake quiet = w;
    quiet.quiet_passes = FOREGROUND_QUIET_PASSES;
    const MachineTime quiet_end = 100 * MS + FOREGROUND_QUIET_FRAME;
    const WakeCase quiet_cases[] = {
        {"quiet: a run a frame after the pass waits for the third", 8, true, end, end, NONE,
         {false, quiet_end - end, false}},
        {"quiet: a run three frames after: pass", 8, true, quiet_end, quiet_end, NONE, {true, 0, false}},
        {"quiet: no run yet two frames after: look again at the third", 7, true, end + 5 * MS, end + 5 * MS, NONE,
         {false, quiet_end - end - 5 * MS, false}},
        {"quiet: no run for three frames: until the next one", 7, true, quiet_end, quiet_end, NONE,
         {false, FOREGROUND_SLEEP_FOREVER, true}},
    };
    auto check = [](const ForegroundWake& from, const WakeCase& c) {
        SCOPED_TRACE(c.what);
        const ForegroundNext got = foreground_next(from, {c.runs, c.for_handlers, c.now, c.frame, c.draw_due});
        EXPECT_EQ(got.pass, c.want.pass);
        EXPECT_EQ(got.sleep, c.want.sleep);
        EXPECT_EQ(got.arm, c.want.arm);
    };
    for (const WakeCase& c : cases) check(w, c);
    for (const WakeCase& c : quiet_cases) check(quiet, c);
}

// A second of passes that do nothing makes the foreground quiet; a pass
// that does something, at once not; polls that follow no pass do not count.
TEST(ForegroundWake, QuietAfterASecondOfPassesThatDidNothing) {
    ForegroundWake w;
    for (int i = 0; i < FOREGROUND_QUIET_PASSES - 1; ++i) {
        foreground_pass(w, static_cast<uint64_t>(i) + 1, i * FOREGROUND_FRAME);
        foreground_pass_done(w, false);
        foreground_pass_done(w, false);  // the player polls again: no second pass
    }
    EXPECT_LT(w.quiet_passes, FOREGROUND_QUIET_PASSES);
    foreground_pass(w, 100, 100 * FOREGROUND_FRAME);
    foreground_pass_done(w, false);
    EXPECT_EQ(w.quiet_passes, FOREGROUND_QUIET_PASSES);
    foreground_pass(w, 101, 103 * FOREGROUND_FRAME);
    foreground_pass_done(w, true);
    EXPECT_EQ(w.quiet_passes, 0);
}

// The foreground's loop against an interrupt thread that runs handlers every
// `interval` until `stop` (a song that plays, then pauses), with a terminal
// that draws a frame after every pass (its 16 ms throttle): every wake-up is
// counted, its own timeout or the interrupt thread's.
struct WakeRun {
    int passes = 0, wakeups = 0, asked = 0;  // asked: wake-ups the interrupt thread gave
    bool asleep_for_good = false;            // armed, no timeout, after the song stopped
};

WakeRun simulate(MachineTime interval, MachineTime stop, MachineTime until, bool passes_draw = true) {
    ForegroundWake w;
    WakeRun r;
    MachineTime t = 0, last_frame = -FOREGROUND_FRAME;
    auto runs_at = [&](MachineTime at) { return static_cast<uint64_t>(std::min(at, stop) / interval); };
    for (;;) {
        const MachineTime frame = last_frame + FOREGROUND_FRAME;
        ForegroundNext n = foreground_next(w, {runs_at(t), true, t, frame, NONE});
        if (n.pass) {
            foreground_pass(w, runs_at(t), t);
            foreground_pass_done(w, passes_draw);
            ++r.passes;
            last_frame = t;  // the render after the pass draws its frame
            continue;
        }
        MachineTime wake = n.sleep == FOREGROUND_SLEEP_FOREVER ? NONE : t + n.sleep;
        if (n.arm) {
            const MachineTime next_run = (runs_at(t) + 1) * interval;
            if (next_run <= stop && next_run < wake) {
                wake = next_run;
                ++r.asked;
            }
        }
        if (wake == NONE || wake >= until) {
            r.asleep_for_good = n.arm && n.sleep == FOREGROUND_SLEEP_FOREVER;
            return r;
        }
        t = wake;
        ++r.wakeups;
    }
}

TEST(ForegroundWake, APlayingSongCostsOneWakeUpAFrame) {
    const MachineTime second = 1000 * MS;
    for (MachineTime interval : {1 * MS, 2 * MS, 10 * MS}) {
        SCOPED_TRACE(interval / MS);
        const WakeRun r = simulate(interval, 10 * second, 10 * second);
        const int frames = static_cast<int>(10 * second / FOREGROUND_FRAME);
        EXPECT_LE(r.passes, frames + 1);
        EXPECT_GE(r.passes, frames - 1);
        EXPECT_LE(r.wakeups, r.passes + 1);
        EXPECT_EQ(r.asked, 1);  // for the first run only: after it, its own timeouts
    }
}

// Passes that draw nothing: a second of one a frame, then one every third.
TEST(ForegroundWake, QuietPassesComeEveryThirdFrame) {
    const WakeRun r = simulate(10 * MS, 10'000 * MS, 10'000 * MS, false);
    const int quiet_frames = static_cast<int>((10'000 * MS - FOREGROUND_QUIET_PASSES * FOREGROUND_FRAME) /
                                              FOREGROUND_QUIET_FRAME);
    EXPECT_LE(r.passes, FOREGROUND_QUIET_PASSES + quiet_frames + 1);
    EXPECT_GE(r.passes, FOREGROUND_QUIET_PASSES + quiet_frames - 1);
    EXPECT_LE(r.wakeups, r.passes + 1);
    EXPECT_EQ(r.asked, 1);
}

TEST(ForegroundWake, AStoppedSongLeavesItAsleepAfterOneLook) {
    const WakeRun r = simulate(2 * MS, 1000 * MS, 60'000 * MS);
    EXPECT_TRUE(r.asleep_for_good);
    EXPECT_LE(r.wakeups, r.passes + 2);  // the last pass's frame, then nothing
}

// Handler runs further apart than a frame (a slow timer): each run ends the
// wait it asked for, and is followed by its pass.
TEST(ForegroundWake, SparseRunsAreEachFollowedByAPass) {
    const WakeRun r = simulate(40 * MS, 4000 * MS, 5000 * MS);
    EXPECT_EQ(r.passes, 4000 / 40);
    EXPECT_GE(r.asked, 4000 / 40 - 1);
}

}  // namespace
