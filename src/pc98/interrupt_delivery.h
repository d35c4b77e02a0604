// The CPU's side of an interrupt, shared by both machines: while its
// interrupt flag is set, the CPU takes the request the interrupt controller
// presents and runs the vector's handler with the flag clear, nested over a
// handler that set the flag again, as an x86 CPU does.
//
// One rule goes beyond the CPU: a foreground that has waited for its turn
// (for the CPU, or to read a key it was given) while handlers kept running
// for longer than FOREGROUND_TURN_AFTER gets that turn. Deliveries are held
// from then until its wait has ended: the running handlers finish, nothing
// new starts, and what fell due meanwhile is delivered afterwards. Only a
// machine whose handlers take longer than the timer's period (a MIDI line
// that cannot keep up with the song) ever reaches it.
#pragma once

#include <cstdint>

#include "common/time.h"

class Machine;

constexpr int INTERRUPT_MAX_NESTING = 64;
constexpr MachineTime FOREGROUND_TURN_AFTER = 10 * TIME_UNITS_PER_MS;

struct InterruptCpu {
    bool interrupt_flag = true;
    int nesting = 0;           // handlers running
    int max_nesting = 0;       // deepest nesting seen
    uint64_t interrupts_delivered = 0;  // handlers started
    bool held = false;         // deliveries wait for the foreground's turn
    // internal:
    MachineTime run_since = -1;  // first delivery of the running handlers, -1: none run
};

// What a machine adds to the loop.
struct InterruptSource {
    // Brings the interrupt requests up to the machine's time (the timer's
    // periods) and returns that time.
    MachineTime (*advance)(void* ctx);
    // The foreground waits for its turn.
    bool (*foreground_waiting)(void* ctx);
    void* ctx;
    // Optional: called as the CPU takes `irq`, before its handler runs.
    void (*enter)(void* ctx, int irq) = nullptr;
};

// Delivers every interrupt that is due and that the flag allows.
void interrupts_deliver(Machine& m, InterruptCpu& cpu, const InterruptSource& source);
