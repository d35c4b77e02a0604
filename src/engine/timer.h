// The interval timer that drives playback: clock detection, the two
// tempo-to-count conversions, the divider for counts beyond 16 bits, the
// common entry and exit of both tick handlers, the timer vector and the
// timer interrupt mask.
#pragma once

#include <cstdint>

// Timer counts per second for each clock (timer_clock_8mhz 0 and 1).
constexpr uint32_t TIMER_CLOCK_HZ = 2'457'600;
constexpr uint32_t TIMER_CLOCK_8MHZ_HZ = 1'996'800;

// Recomposer constant K: clock x 384 (clock x 60 x 64 / 10).
constexpr uint32_t RCP_TEMPO_K[2] = {943'718'400, 766'771'200};
// SMF constants M (clock / 100) and L (2^32 / M, rounded down).
constexpr uint32_t SMF_TEMPO_M[2] = {24'576, 19'968};
constexpr uint32_t SMF_TEMPO_L[2] = {174'762, 215'092};

// Values used in place of a zero divisor of the conversions: a timebase,
// base tempo or division of 0 (never valid in a song) plays as the common
// 48 ticks at 120 beats per minute, or 480 ticks per quarter for an SMF;
// a tempo ratio of 0 plays at the base tempo (ratio 64).
constexpr uint16_t RCP_TIMEBASE_FALLBACK = 48;
constexpr uint8_t RCP_TEMPO_FALLBACK = 120;
constexpr uint8_t RCP_RATIO_FALLBACK = 64;
constexpr uint16_t SMF_DIVISION_FALLBACK = 480;

// The shortest count program_timer_count writes (52 us at 2.4576 MHz). A
// shorter one (a tempo of a few microseconds at a division of a few ticks)
// gives periods shorter than the tick handler's own run, and interrupts
// would nest over every tick for ever; such counts are held at this floor.
// A count of 0 stays the slowest rate.
constexpr uint32_t TIMER_COUNT_FLOOR = 128;

// Sets timer_clock_8mhz from bit 7 of the BIOS data byte 0000:0501.
void read_clock_flag();

// Timer counts per Recomposer tick for a timebase (ticks per quarter), a
// base tempo (beats per minute) and a ratio (64ths of the base tempo),
// computed in unsigned 32-bit steps with truncation; clock8 is
// timer_clock_8mhz. Zero arguments take the fallbacks above. Tempo and
// ratio are bytes in a Recomposer 2 song, 16-bit in a Recomposer 3 song.
uint32_t rcp_tempo_count(uint8_t clock8, uint16_t timebase, uint16_t tempo, uint16_t ratio);
// Timer counts per SMF tick for a division (ticks per quarter) and a tempo
// (microseconds per quarter), in unsigned 32-bit steps with truncation.
uint32_t smf_tempo_count(uint8_t clock8, uint16_t division, uint32_t tempo_us);

// Programs the timer for a ratio of the loaded Recomposer song's base tempo.
void set_rcp_tempo(uint16_t ratio);
// Programs the timer for a tempo in microseconds per quarter note at the
// loaded SMF's division.
void set_smf_tempo(uint32_t tempo_us);

// Splits count (timer counts per musical tick, at least TIMER_COUNT_FLOOR)
// into tick_divider and a 16-bit value and writes that value to counter 0; resets tick_phase when it
// is above the new divider, so a faster tempo takes effect at once.
void program_timer_count(uint32_t count);
// The 16-bit value program_timer_count writes for count, with the divider it
// sets (0 is written as 0: 65,536 counts).
uint16_t timer_value_for_count(uint32_t count, uint8_t* divider);

// A musical tick shorter than the shortest period: each interrupt stands
// for `period` and a tick for `tick` (in one unit), and the handler steps as
// many ticks as the time since the last one holds, so the song keeps its
// tempo. period = 0: one tick an interrupt.
struct FastTicks {
    uint64_t period;
    uint64_t tick;
    uint64_t carried;  // time since the last tick stepped, below `tick`
};
extern FastTicks fast_ticks;

// Common entry of a tick handler: end-of-interrupt, then the divider. True
// when this interrupt runs a musical tick, false when it only counted.
bool tick_handler_begin();
// The musical ticks an interrupt that tick_handler_begin let through
// stands for: 1, or with a tick shorter than the period what the time
// since the last one holds (0 when a tick has not passed yet).
uint32_t tick_handler_ticks();
// Common end of a musical tick: drains the output queues with interrupts
// enabled unless a drain this tick interrupted is still running.
void tick_handler_end();

// Saves vector 08h and installs the tick handler of the loaded song's kind.
void install_tick_handler();
// Puts the saved vector 08h back.
void restore_tick_handler();

// Timer interrupt (IRQ 0) disabled / enabled at the interrupt controller.
void mask_timer_irq();
void unmask_timer_irq();
bool timer_irq_masked();
