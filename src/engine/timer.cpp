#include "engine/timer.h"

#include "platform/platform.h"
#include "song/playback_state.h"
#include "song/song.h"

namespace {

constexpr uint16_t PORT_PIC_COMMAND = 0x00;
constexpr uint16_t PORT_PIC_MASK = 0x02;
constexpr uint16_t PORT_PIT_COUNTER0 = 0x71;
constexpr uint16_t PORT_PIT_CONTROL = 0x77;
constexpr uint8_t PIC_EOI = 0x20;
// The interrupt mask's bit of IRQ 0, the interval timer.
constexpr uint8_t PIC_MASK_TIMER = 0x01;
// Counter 0, low byte then high byte, mode 3 (square wave), binary.
constexpr uint8_t PIT_COUNTER0_MODE3 = 0x36;

void set_timer_mask_bit(bool masked) {
    disable_interrupts();
    uint8_t imr = port_in8(PORT_PIC_MASK);
    imr = masked ? static_cast<uint8_t>(imr | PIC_MASK_TIMER) : static_cast<uint8_t>(imr & ~PIC_MASK_TIMER);
    port_out8(PORT_PIC_MASK, imr);
    enable_interrupts();
}

}  // namespace

void read_clock_flag() {
    playback.timer_clock_8mhz.store((bios_data_byte(0x501) & 0x80) ? 1 : 0, std::memory_order_relaxed);
}

uint32_t rcp_tempo_count(uint8_t clock8, uint16_t timebase, uint16_t tempo, uint16_t ratio) {
    if (timebase == 0) timebase = RCP_TIMEBASE_FALLBACK;
    if (tempo == 0) tempo = RCP_TEMPO_FALLBACK;
    if (ratio == 0) ratio = RCP_RATIO_FALLBACK;
    // The order of the truncating divisions is part of the result: at ratio
    // 64 it rounds clock x 60 / (timebase x tempo) down to a multiple of 10.
    uint32_t q = RCP_TEMPO_K[clock8 ? 1 : 0] / timebase;
    q /= tempo;
    q /= ratio;
    // Only a timebase and tempo of a few units make q x 10 pass 32 bits; a
    // wrapped count could come out short and play such a song far too
    // fast, so it is held at the slowest count instead.
    const uint64_t count = uint64_t{q} * 10;
    return count > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(count);
}

uint32_t smf_tempo_count(uint8_t clock8, uint16_t division, uint32_t tempo_us) {
    if (division == 0) division = SMF_DIVISION_FALLBACK;
    const int k = clock8 ? 1 : 0;
    // Dividing the tempo by g first keeps (t / g) x M below 2^32 for every
    // 32-bit tempo, at the cost of a few counts.
    uint32_t g = tempo_us / SMF_TEMPO_L[k] + 1;
    uint32_t c = (tempo_us / g) * SMF_TEMPO_M[k];
    c /= division;
    c /= 10'000;
    return c * g;
}

uint16_t timer_value_for_count(uint32_t count, uint8_t* divider) {
    uint32_t d = 0;
    uint32_t value = count;
    if (count > 65'535) {
        // The divider is a byte: a count beyond 256 x 65,535 (a tempo of
        // many seconds per quarter at a division of a few ticks) is held at
        // the slowest rate the divider allows rather than wrap it.
        do {
            ++d;
            value = count / (d + 1);
        } while (value > 65'535 && d < 255);
        if (value > 65'535) value = 65'535;
    }
    if (divider) *divider = static_cast<uint8_t>(d);
    return static_cast<uint16_t>(value);
}

FastTicks fast_ticks;

namespace {

// Writes count, held at the floor; a tick shorter than the floor's period
// is stepped by time, one interrupt standing for `period` and a tick for
// `tick`.
void program_timer(uint32_t count, uint64_t period, uint64_t tick) {
    fast_ticks = FastTicks{};
    if (count != 0 && count < TIMER_COUNT_FLOOR) {
        fast_ticks.period = period;
        fast_ticks.tick = tick;
        count = TIMER_COUNT_FLOOR;
    }
    uint8_t divider = 0;
    uint16_t value = timer_value_for_count(count, &divider);
    playback.tick_divider.store(divider, std::memory_order_relaxed);
    if (playback.tick_phase.load(std::memory_order_relaxed) > divider) {
        playback.tick_phase.store(0, std::memory_order_relaxed);
    }
    port_out8(PORT_PIT_CONTROL, PIT_COUNTER0_MODE3);
    port_out8(PORT_PIT_COUNTER0, static_cast<uint8_t>(value & 0xFF));
    io_delay();
    port_out8(PORT_PIT_COUNTER0, static_cast<uint8_t>(value >> 8));
}

}  // namespace

void program_timer_count(uint32_t count) { program_timer(count, TIMER_COUNT_FLOOR, count); }

bool tick_handler_begin() {
    // End-of-interrupt first, on every interrupt, so the next period's
    // request is never lost however long the tick takes.
    port_out8(PORT_PIC_COMMAND, PIC_EOI);
    uint8_t phase = playback.tick_phase.load(std::memory_order_relaxed);
    if (phase != playback.tick_divider.load(std::memory_order_relaxed)) {
        playback.tick_phase.store(static_cast<uint8_t>(phase + 1), std::memory_order_relaxed);
        return false;
    }
    playback.tick_phase.store(0, std::memory_order_relaxed);
    return true;
}

uint32_t tick_handler_ticks() {
    if (fast_ticks.period == 0) return 1;
    fast_ticks.carried += fast_ticks.period;
    const uint64_t n = fast_ticks.carried / fast_ticks.tick;
    fast_ticks.carried -= n * fast_ticks.tick;
    return static_cast<uint32_t>(n);
}

void set_rcp_tempo(uint16_t ratio) {
    program_timer_count(rcp_tempo_count(playback.timer_clock_8mhz.load(std::memory_order_relaxed),
                                        rcp_header.timebase, rcp_header.tempo, ratio));
}

void set_smf_tempo(uint32_t tempo_us) {
    const uint8_t clock8 = playback.timer_clock_8mhz.load(std::memory_order_relaxed);
    const uint16_t division = smf_header.division ? smf_header.division : SMF_DIVISION_FALLBACK;
    // A short tick is stepped by the tempo itself, not by its truncated
    // count: in microseconds times the timer clock, a period of the floor is
    // floor x division x 10^6 and a tick clock x tempo.
    program_timer(smf_tempo_count(clock8, division, tempo_us), uint64_t{TIMER_COUNT_FLOOR} * division * 1'000'000,
                  uint64_t{clock8 ? TIMER_CLOCK_8MHZ_HZ : TIMER_CLOCK_HZ} * tempo_us);
}

void mask_timer_irq() { set_timer_mask_bit(true); }
void unmask_timer_irq() { set_timer_mask_bit(false); }
bool timer_irq_masked() { return (port_in8(PORT_PIC_MASK) & PIC_MASK_TIMER) != 0; }

