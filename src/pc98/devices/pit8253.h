// Intel 8253 programmable interval timer: three 16-bit down-counters
// clocked at 2.4576 MHz (1.9968 MHz on 8 MHz-family machines). Counter 0
// raises IRQ 0 once per period; counter 2 gives the serial line its rate.
#pragma once

#include <cstdint>

#include "common/time.h"

constexpr uint16_t PORT_PIT_COUNTER0 = 0x71;
constexpr uint16_t PORT_PIT_COUNTER2 = 0x75;
constexpr uint16_t PORT_PIT_CONTROL = 0x77;

constexpr MachineTime PIT_NEVER = INT64_MAX;

struct PitCounter {
    uint8_t mode;        // 0-5, from the control word
    uint8_t access;      // 1 low byte, 2 high byte, 3 low then high
    uint16_t reload;     // last count written (0 counts as 65,536)
    // internal:
    bool expect_high;    // the low byte of a two-byte count has been written
    bool running;        // a full count has been loaded since the control word
    MachineTime start;   // time counting began with the current reload
    MachineTime next_edge;  // next rising edge of OUT (counter 0: IRQ 0)
};

struct Pit {
    PitCounter counter[3];
    // internal:
    MachineTime clock_period;  // machine time units per input clock
    void* irq_ctx;
    void (*on_irq0)(void* ctx, MachineTime when);  // rising edge of OUT0
};

// Every counter stopped; the input clock is 2.4576 MHz, or 1.9968 MHz when
// eight_mhz_family is set.
void pit_reset(Pit& pit, bool eight_mhz_family);
// Catches up to now, raising IRQ 0 for every period that ended.
void pit_advance(Pit& pit, MachineTime now);
void pit_write(Pit& pit, uint16_t port, uint8_t value, MachineTime now);
uint8_t pit_read(Pit& pit, uint16_t port, MachineTime now);
// Time of the next IRQ 0 edge, or PIT_NEVER.
MachineTime pit_next_irq0(const Pit& pit);
// Counts per period of a counter (65,536 for a reload of 0).
uint32_t pit_period_counts(const PitCounter& counter);
// Input clock in Hz.
uint32_t pit_clock_hz(const Pit& pit);
