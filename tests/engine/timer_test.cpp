// Tempo conversions, the divider, and the timer as the tick handlers use it
// on the sim machine: the count reaches counter 0, the divider skips
// interrupts, mask and unmask stop and resume the ticks.
#include "engine/timer.h"

#include <vector>

#include "machine_access.h"
#include "platform/platform.h"
#include "sim_fixture.h"
#include "song/playback_state.h"

namespace {

TEST(TimerTempo, RecomposerCounts) {
    struct Case { uint8_t clock8; uint16_t timebase; uint8_t tempo; uint8_t ratio; uint32_t want; };
    const Case cases[] = {
        {0, 48, 120, 64, 25'600},
        {1, 48, 120, 64, 20'800},
        {0, 48, 120, 128, 12'800},  // ratio 128 doubles the rate
        {0, 24, 30, 64, 204'800},
        // Zero divisors play as timebase 48, tempo 120, ratio 64.
        {0, 0, 120, 64, 25'600},
        {0, 48, 0, 64, 25'600},
        {0, 48, 120, 0, 25'600},
        // q x 10 beyond 32 bits is held at the slowest count, not wrapped.
        {0, 1, 1, 1, UINT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.timebase << "/" << int(c.tempo) << "/" << int(c.ratio));
        EXPECT_EQ(rcp_tempo_count(c.clock8, c.timebase, c.tempo, c.ratio), c.want);
    }
}

TEST(TimerTempo, SmfCounts) {
    struct Case { uint8_t clock8; uint16_t division; uint32_t tempo; uint32_t want; };
    const Case cases[] = {
        {0, 480, 500'000, 2'559},   // ideal 2,560: g = 3 costs a count
        {0, 96, 500'000, 12'798},
        {0, 24, 1'000'000, 102'396},
        {0, 480, 0, 0},             // tempo 0: count 0
        {1, 480, 500'000, 2'079},   // ideal 2,080 at 1.9968 MHz
        {0, 0, 500'000, 2'559},     // division 0 plays as 480
        {0, 1, 0xFFFFFFu, 41'231'402},  // largest tempo meta value, division 1: no overflow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.division << "/" << c.tempo);
        EXPECT_EQ(smf_tempo_count(c.clock8, c.division, c.tempo), c.want);
    }
}

TEST(TimerTempo, DividerSplitsLargeCounts) {
    struct Case { uint32_t count; uint8_t divider; uint16_t value; };
    const Case cases[] = {
        {2'559, 0, 2'559},
        {65'535, 0, 65'535},
        {65'536, 1, 32'768},
        {102'396, 1, 51'198},
        {204'800, 3, 51'200},  // 102,400 at 1 and 68,266 at 2 are too large
        {0, 0, 0},             // written as 0: 65,536 counts
        // Beyond 256 x 65,535 the byte divider stops at 255 instead of wrapping.
        {41'231'402, 255, 65'535},
        {UINT32_MAX, 255, 65'535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        uint8_t divider = 99;
        EXPECT_EQ(timer_value_for_count(c.count, &divider), c.value);
        EXPECT_EQ(divider, c.divider);
    }
}

std::vector<MachineTime> g_ticks;
void counting_tick() {
    if (!tick_handler_begin()) return;
    g_ticks.push_back(machine().now());
}

class TimerSimTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        g_ticks.clear();
        playback.tick_phase = 0;
        playback.tick_divider = 0;
        playback.drain_busy = 0;
        set_vector(VECTOR_TIMER, counting_tick);
    }
};

TEST_F(TimerSimTest, ReadsTheClockFlag) {
    for (bool eight : {true, false}) {
        m.power_on(eight);
        read_clock_flag();
        EXPECT_EQ(playback.timer_clock_8mhz.load(), eight ? 1 : 0);
    }
}

TEST_F(TimerSimTest, ProgramsCounterZeroInModeThree) {
    disable_interrupts();
    program_timer_count(204'800);
    enable_interrupts();
    const PitCounter& c0 = timer_counter(m, 0);
    EXPECT_EQ(c0.mode, 3);
    EXPECT_EQ(c0.access, 3);
    EXPECT_EQ(c0.reload, 51'200);
    EXPECT_EQ(playback.tick_divider.load(), 3);
}

TEST_F(TimerSimTest, DividerOneRunsATickEverySecondInterrupt) {
    disable_interrupts();
    program_timer_count(80'000);  // divider 1, value 40,000
    enable_interrupts();
    EXPECT_EQ(playback.tick_divider.load(), 1);
    unmask_timer_irq();
    const MachineTime interrupt_period = 40'000 * 8'125;
    m.run_until(m.now() + 8 * interrupt_period + interrupt_period / 2);
    ASSERT_EQ(g_ticks.size(), 4u);  // every second interrupt
    EXPECT_EQ(g_ticks[1] - g_ticks[0], 2 * interrupt_period);
    EXPECT_EQ(m.interrupts_delivered, 8u);
}

TEST_F(TimerSimTest, FasterTempoResetsAPhaseAboveTheNewDivider) {
    playback.tick_phase = 3;
    disable_interrupts();
    program_timer_count(25'600);
    enable_interrupts();
    EXPECT_EQ(playback.tick_phase.load(), 0);
    unmask_timer_irq();
    m.run_until(m.now() + 25'600 * 8'125 + 100 * TIME_UNITS_PER_US);
    EXPECT_EQ(g_ticks.size(), 1u);  // not 253 interrupts later
}

TEST_F(TimerSimTest, MaskStopsTicksAndUnmaskResumes) {
    disable_interrupts();
    program_timer_count(24'576);  // 10 ms
    enable_interrupts();
    unmask_timer_irq();
    EXPECT_FALSE(timer_interrupt_masked(m));
    m.run_until(time_from_us(35'000));
    EXPECT_EQ(g_ticks.size(), 3u);
    mask_timer_irq();
    EXPECT_TRUE(timer_interrupt_masked(m));
    m.run_until(time_from_us(95'000));
    EXPECT_EQ(g_ticks.size(), 3u);
    unmask_timer_irq();
    m.run_until(time_from_us(120'000));
    EXPECT_GE(g_ticks.size(), 5u);
}

TEST_F(TimerSimTest, HandlerAcknowledgesEveryInterrupt) {
    // Without the end-of-interrupt the controller would hold IRQ 0 after
    // the first skipped interrupt.
    disable_interrupts();
    program_timer_count(655'360);  // divider 10, value 59,578
    enable_interrupts();
    EXPECT_EQ(playback.tick_divider.load(), 10);
    unmask_timer_irq();
    m.run_until(m.now() + 22 * 59'578LL * 8'125 + TIME_UNITS_PER_MS);
    EXPECT_EQ(g_ticks.size(), 2u);  // interrupts 11 and 22
    EXPECT_EQ(m.interrupts_delivered, 22u);
}

}  // namespace
