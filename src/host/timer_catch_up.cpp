#include "host/timer_catch_up.h"

#include <algorithm>

#include "pc98/devices/pit8253.h"

bool timer_catch_up(TimerCatchUp& c, const TimerView& timer, MachineTime now) {
    if (timer.next_edge == PIT_NEVER || timer.next_edge > now || timer.period <= 0) return false;
    if (timer.masked) {
        c.owed = 0;
        return false;
    }
    const auto ended = static_cast<uint64_t>((now - timer.next_edge) / timer.period) + 1;
    c.owed += timer.request_held ? ended : ended - 1;
    if (now >= c.unbounded_until && c.owed > static_cast<uint64_t>(TIMER_CATCH_UP_BOUND / timer.period)) {
        c.owed = 0;
        ++c.rebases;
        return true;
    }
    return false;
}

bool timer_take_owed(TimerCatchUp& c, bool masked, bool request_held) {
    if (masked) c.owed = 0;
    if (c.owed == 0 || request_held) return false;
    --c.owed;
    return true;
}

MachineTime timer_served_edge(MachineTime next_edge, MachineTime period, uint64_t owed) {
    return next_edge - static_cast<MachineTime>(owed + 1) * period;
}

MachineTime timer_batch_wake(MachineTime due, MachineTime pass_began, MachineTime interval) {
    if (due == PIT_NEVER) return PIT_NEVER;
    return std::max(due, pass_began + interval);
}

MachineTime handler_device_time(MachineTime clock, MachineTime floor, MachineTime now) {
    return std::max(std::min(clock, now + HOST_AHEAD_BOUND), floor);
}
