// When the real-time machine's idle foreground wakes: for a handler run at
// most once a frame, for an undrawn screen change when its drawing is due,
// and otherwise not before a key.
#include <gtest/gtest.h>

#include "platform/host/foreground_wake.h"

namespace {

constexpr MachineTime MS = TIME_UNITS_PER_MS;

struct WakeCase {
    const char* what;
    uint64_t runs;           // handler runs counted by the interrupt thread
    MachineTime now;
    MachineTime draw_due;
    MachineTime sleep;
};

TEST(ForegroundWake, SleepsUntilAHandlerRunOrADrawing) {
    ForegroundWake w;
    foreground_pass(w, 7, 100 * MS);
    const WakeCase cases[] = {
        {"nothing ran, nothing to draw: until a key", 7, 101 * MS, INT64_MAX, FOREGROUND_SLEEP_FOREVER},
        {"a handler ran a frame after the last pass: at once", 8, 100 * MS + FOREGROUND_FRAME, INT64_MAX, 0},
        {"a handler ran within the frame: until its end", 9, 104 * MS, INT64_MAX, 100 * MS + FOREGROUND_FRAME - 104 * MS},
        {"a drawing falls due first", 8, 104 * MS, 108 * MS, 4 * MS},
        {"a drawing due, no handler ran", 7, 104 * MS, 110 * MS, 6 * MS},
        {"a drawing overdue", 7, 104 * MS, 103 * MS, 0},
    };
    for (const WakeCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(foreground_sleep_time(w, c.runs, c.now, c.draw_due), c.sleep);
    }
}

// Ticks every millisecond wake the foreground no more than once a frame.
TEST(ForegroundWake, TicksEveryMillisecondGiveOnePassAFrame) {
    ForegroundWake w;
    int passes = 0;
    for (MachineTime t = 0; t < 1000 * MS; t += MS) {
        const uint64_t runs = static_cast<uint64_t>(t / MS) + 1;
        if (foreground_sleep_time(w, runs, t, INT64_MAX) == 0) {
            foreground_pass(w, runs, t);
            ++passes;
        }
    }
    EXPECT_EQ(passes, 1000 / 16 + 1);
}

}  // namespace
