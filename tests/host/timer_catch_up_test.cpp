// The real-time machine's catch-up of timer periods, with times passed in:
// every period that ended while the interrupt thread could not run is owed
// and paid one request at a time; a masked line loses them as the hardware
// does; past the bound (a stopped process) they are dropped once. The
// thread wakes once a batch interval and runs the periods due since, each
// at its own machine time, and device time never goes back.
#include <gtest/gtest.h>

#include <vector>

#include "host/timer_catch_up.h"
#include "pc98/devices/pit8253.h"

namespace {

constexpr MachineTime MS = TIME_UNITS_PER_MS;

struct CatchUpCase {
    const char* what;
    uint64_t owed_before;
    TimerView timer;
    MachineTime now;
    uint64_t owed_after;
    bool rebased;
};

TEST(TimerCatchUp, CountsEveryEndedPeriod) {
    const MachineTime p = 10 * MS;
    const CatchUpCase cases[] = {
        {"not yet due", 0, {100 * MS, p, false, false}, 99 * MS, 0, false},
        {"one period: the request holds it", 0, {100 * MS, p, false, false}, 100 * MS, 0, false},
        {"late by 3.5 periods", 0, {100 * MS, p, false, false}, 135 * MS, 3, false},
        {"the request already held: the first is owed too", 0, {100 * MS, p, false, true}, 105 * MS, 1, false},
        {"adds to what is owed", 5, {100 * MS, p, false, false}, 120 * MS, 7, false},
        {"masked: lost, and the debt with them", 5, {100 * MS, p, true, false}, 150 * MS, 0, false},
        {"counter stopped", 4, {PIT_NEVER, p, false, false}, 150 * MS, 4, false},
        {"just inside the bound", 0, {0, p, false, false}, 2000 * MS, 200, false},
        {"past the bound: dropped once", 0, {0, p, false, false}, 2010 * MS + 1, 0, true},
        {"a 5 s stop", 3, {0, p, false, false}, 5000 * MS, 0, true},
    };
    for (const CatchUpCase& c : cases) {
        SCOPED_TRACE(c.what);
        TimerCatchUp t;
        t.owed = c.owed_before;
        EXPECT_EQ(timer_catch_up(t, c.timer, c.now), c.rebased);
        EXPECT_EQ(t.owed, c.owed_after);
        EXPECT_EQ(t.rebases, c.rebased ? 1u : 0u);
    }
}

TEST(TimerCatchUp, OwedPeriodsArePaidOneRequestAtATime) {
    TimerCatchUp t;
    t.owed = 2;
    EXPECT_FALSE(timer_take_owed(t, false, true));  // a request is held: wait
    EXPECT_EQ(t.owed, 2u);
    EXPECT_TRUE(timer_take_owed(t, false, false));
    EXPECT_TRUE(timer_take_owed(t, false, false));
    EXPECT_FALSE(timer_take_owed(t, false, false));
    EXPECT_EQ(t.owed, 0u);
    t.owed = 3;
    EXPECT_FALSE(timer_take_owed(t, true, false));  // masked: dropped
    EXPECT_EQ(t.owed, 0u);
}

// A thread that wakes 35 ms late on a 10 ms timer and then runs the handler
// as the machine does (request, take it, pay the debt) runs it once for
// every period: none is lost, and the clock keeps its place.
TEST(TimerCatchUp, ALateThreadRunsEveryPeriodBackToBack) {
    const MachineTime p = 10 * MS;
    TimerCatchUp t;
    MachineTime next = 10 * MS;
    bool request = false;
    int runs = 0;
    for (MachineTime now : {10 * MS, 20 * MS, 65 * MS, 70 * MS, 80 * MS}) {
        timer_catch_up(t, {next, p, false, request}, now);
        while (next <= now) {  // the counter collapses what ended into one request
            next += p;
            request = true;
        }
        for (;;) {
            if (request) {
                request = false;
                ++runs;
            }
            if (!timer_take_owed(t, false, request)) break;
            request = true;
        }
    }
    EXPECT_EQ(runs, 8);
    EXPECT_EQ(next, 90 * MS);
}

// Each handler run of a catch-up stands for its own period, oldest first, so
// a count it programs starts where that period ended, not at the late time.
TEST(TimerCatchUp, ALateRunStandsForTheOldestPeriodNotServed) {
    const MachineTime p = 10 * MS;
    TimerCatchUp t;
    // Periods ending at 10 .. 50 ms all passed at 55 ms; the next ends at 60.
    timer_catch_up(t, {10 * MS, p, false, false}, 55 * MS);
    ASSERT_EQ(t.owed, 4u);
    std::vector<MachineTime> served;
    served.push_back(timer_served_edge(60 * MS, p, t.owed));  // the request
    while (timer_take_owed(t, false, false)) served.push_back(timer_served_edge(60 * MS, p, t.owed));
    EXPECT_EQ(served, (std::vector<MachineTime>{10 * MS, 20 * MS, 30 * MS, 40 * MS, 50 * MS}));
}

TEST(TimerBatch, WakesAtTheDueTimeButNotBeforeTheIntervalEnds) {
    const MachineTime i = HOST_BATCH_INTERVAL;
    struct Case { const char* what; MachineTime due, began, wake; };
    const Case cases[] = {
        {"due within the interval: at its end", 2 * MS, 0, i},
        {"due later than the interval: at the due time", i + 5 * MS, 0, i + 5 * MS},
        {"already due, last pass long ago: at once", 30 * MS, 0, 30 * MS},
        {"nothing due", PIT_NEVER, 0, PIT_NEVER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(timer_batch_wake(c.due, c.began, i), c.wake);
    }
}

TEST(TimerBatch, DeviceTimeIsTheDueTimePlusTheChargeButNeverGoesBack) {
    const MachineTime us = TIME_UNITS_PER_US;
    struct Case { const char* what; MachineTime clock, floor, now, time; };
    const Case cases[] = {
        {"a late handler: its period's end", 100 * MS, 90 * MS, 108 * MS, 100 * MS},
        {"a foreground access since that end", 100 * MS, 104 * MS, 108 * MS, 104 * MS},
        {"an on-time handler runs ahead by its charge", 108 * MS + 300 * us, 108 * MS + 299 * us, 108 * MS,
         108 * MS + 300 * us},
        {"but no further than the bound", 115 * MS, 0, 108 * MS, 108 * MS + HOST_AHEAD_BOUND},
        {"nor back before the floor", 100 * MS, 111 * MS, 108 * MS, 111 * MS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(handler_device_time(c.clock, c.floor, c.now), c.time);
    }
}

// A thread on a 1.953 ms timer that sleeps as timer_batch_wake says, for one
// second: it wakes about a hundred times, not five hundred, and still runs
// every period, each at the machine time it ended (its served edge).
TEST(TimerBatch, ABatchingThreadRunsEveryPeriodAtItsOwnTime) {
    const MachineTime p = 1'953 * TIME_UNITS_PER_US;
    TimerCatchUp t;
    MachineTime next = p;
    bool request = false;
    int wakes = 0;
    std::vector<MachineTime> served;
    MachineTime last_wake = 0;
    for (MachineTime now = 0; now < TIME_UNITS_PER_SECOND;) {
        ++wakes;
        last_wake = now;
        timer_catch_up(t, {next, p, false, request}, now);
        while (next <= now) {
            next += p;
            request = true;
        }
        for (;;) {
            if (request) {
                request = false;
                served.push_back(timer_served_edge(next, p, t.owed));
            }
            if (!timer_take_owed(t, false, request)) break;
            request = true;
        }
        now = timer_batch_wake(next, now, HOST_BATCH_INTERVAL);
    }
    EXPECT_LE(wakes, 101);
    EXPECT_GE(last_wake, TIME_UNITS_PER_SECOND - HOST_BATCH_INTERVAL);
    ASSERT_EQ(served.size(), static_cast<size_t>(last_wake / p));
    for (size_t k = 0; k < served.size(); ++k) EXPECT_EQ(served[k], static_cast<MachineTime>(k + 1) * p) << k;
}

}  // namespace
