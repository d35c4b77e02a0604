// How the real-time machine keeps every period of the timer when the host
// runs its interrupt thread late. A PC-98 never wakes late; a host does
// (another process on the core, a busy tick): the periods of counter 0 that
// ended while the thread could not run are owed to the handler, which runs
// once for each, back to back, so the song keeps its time. Only a process
// that was stopped (SIGSTOP, a suspended laptop) falls further behind than
// TIMER_CATCH_UP_BOUND: then the owed periods are dropped once, the clock
// goes on from now, and no burst of notes follows.
//
// The same rule lets the thread sleep through several periods on purpose:
// it wakes once every HOST_BATCH_INTERVAL and runs the periods that ended
// since, each seeing the machine time it was due at, so a host whose
// wake-ups are dear wakes a tenth as often as the timer ticks.
#pragma once

#include <cstdint>

#include "common/time.h"

constexpr MachineTime TIMER_CATCH_UP_BOUND = 2 * TIME_UNITS_PER_SECOND;

struct TimerCatchUp {
    uint64_t owed = 0;     // periods ended beyond the one request the controller holds
    uint64_t rebases = 0;  // times the owed periods were dropped
    MachineTime unbounded_until = 0;  // before this machine time nothing is dropped (a seek's stretch)
};

// What counter 0 and the interrupt controller look like before the timer is
// brought up to `now`.
struct TimerView {
    MachineTime next_edge;  // next end of a period, or PIT_NEVER
    MachineTime period;     // machine time of one period
    bool masked;            // IRQ 0 masked at the controller
    bool request_held;      // IRQ 0 already requested, not yet taken
};

// Counts the periods that ended by `now` (the timer then collapses them into
// one request). While masked they are lost, as on the hardware; unmasked,
// every one the request cannot hold is owed. True when this call dropped
// the owed periods because they passed the bound.
bool timer_catch_up(TimerCatchUp& c, const TimerView& timer, MachineTime now);

// The end of the period a timer interrupt taken now stands for: the oldest
// not yet served, before the `owed` ones that follow it and the next end
// (next_edge). A handler run late sees the timer as at that time.
MachineTime timer_served_edge(MachineTime next_edge, MachineTime period, uint64_t owed);

// True when an owed period is to be requested now (none is held), and
// counts it as paid. A masked line drops what is owed.
bool timer_take_owed(TimerCatchUp& c, bool masked, bool request_held);

// When the interrupt thread wakes next: at the next interrupt due (`due`,
// PIT_NEVER for none), but not before `interval` after the pass that began
// at `pass_began`; periods due before then run together at that wake-up.
MachineTime timer_batch_wake(MachineTime due, MachineTime pass_began, MachineTime interval);

// The machine time the devices see on the interrupt thread. A handler
// starts at the end of the period it stands for, or at the last time a
// device was given (`floor`) when that is later, and each port access moves
// its clock on by the virtual machine's charge of one microsecond, however
// fast the host runs it; so its bytes carry the times the virtual machine
// gives them. It never runs more than HOST_AHEAD_BOUND ahead of the host's
// clock (a line that cannot keep up makes the handler wait for real), nor
// goes back before the floor.
constexpr MachineTime HOST_AHEAD_BOUND = 2 * TIME_UNITS_PER_MS;
MachineTime handler_device_time(MachineTime clock, MachineTime floor, MachineTime now);
