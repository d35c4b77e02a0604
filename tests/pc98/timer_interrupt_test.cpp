// The 8253 and 8259 on the sim machine: a handler on vector 08h runs at the
// period programmed into counter 0, stops while masked, resumes when
// unmasked, waits for its end-of-interrupt, and nests only where the
// running handler enabled interrupts.
#include <vector>

#include "platform/platform.h"
#include "sim_fixture.h"

namespace {

std::vector<MachineTime> g_entries;
int g_depth = 0;
int g_deepest = 0;
bool g_send_eoi = true;
bool g_enable_inside = false;
int g_busy_accesses = 0;
int g_busy_runs = 0;  // how many more outermost runs are busy

void counting_handler() {
    ++g_depth;
    if (g_depth > g_deepest) g_deepest = g_depth;
    g_entries.push_back(machine().now());
    if (g_send_eoi) port_out8(0x00, 0x20);
    if (g_enable_inside) enable_interrupts();
    if (g_depth == 1 && g_busy_runs > 0) {
        --g_busy_runs;
        for (int i = 0; i < g_busy_accesses; ++i) port_in8(0x5F);
    }
    if (g_enable_inside) disable_interrupts();
    --g_depth;
}

void program_counter0(uint16_t count) {
    disable_interrupts();
    port_out8(0x77, 0x36);
    port_out8(0x71, static_cast<uint8_t>(count));
    io_delay();
    port_out8(0x71, static_cast<uint8_t>(count >> 8));
    enable_interrupts();
}

void set_mask_bit0(bool masked) {
    disable_interrupts();
    uint8_t imr = port_in8(0x02);
    port_out8(0x02, masked ? (imr | 1) : (imr & ~1));
    enable_interrupts();
}

class TimerInterruptTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        g_entries.clear();
        g_depth = g_deepest = 0;
        g_send_eoi = true;
        g_enable_inside = false;
        g_busy_accesses = 0;
        g_busy_runs = 0;
        set_vector(0x08, counting_handler);
    }
};

TEST_F(TimerInterruptTest, RunsAtProgrammedPeriodForBothClocks) {
    struct Case { bool eight_mhz; uint16_t count; MachineTime period; };
    for (Case c : {Case{false, 25'600, 25'600 * 8'125}, Case{true, 20'800, 20'800 * 10'000},
                   Case{false, 0, 65'536 * 8'125}}) {
        SCOPED_TRACE(c.count);
        m.power_on(c.eight_mhz);
        set_vector(0x08, counting_handler);
        g_entries.clear();
        EXPECT_EQ(bios_data_byte(0x501) >> 7, c.eight_mhz ? 1 : 0);
        program_counter0(c.count);
        set_mask_bit0(false);
        m.run_until(m.now() + 10 * c.period + c.period / 2);
        ASSERT_EQ(g_entries.size(), 10u);
        for (size_t i = 1; i < g_entries.size(); ++i) {
            EXPECT_EQ(g_entries[i] - g_entries[i - 1], c.period);
        }
    }
}

TEST_F(TimerInterruptTest, MaskStopsAndUnmaskResumes) {
    program_counter0(24'576);  // 10 ms
    set_mask_bit0(false);
    m.run_until(time_from_us(50'500));
    EXPECT_EQ(g_entries.size(), 5u);
    set_mask_bit0(true);
    m.run_until(time_from_us(100'500));
    EXPECT_EQ(g_entries.size(), 5u);
    // A request that fell due while masked is served at once when unmasked.
    set_mask_bit0(false);
    ASSERT_EQ(g_entries.size(), 6u);
    EXPECT_LT(g_entries[5] - time_from_us(100'500), time_from_us(10));
    m.run_until(time_from_us(130'500));
    EXPECT_EQ(g_entries.size(), 9u);
}

TEST_F(TimerInterruptTest, NoFurtherInterruptUntilEndOfInterrupt) {
    g_send_eoi = false;
    program_counter0(2'458);  // about 1 ms
    set_mask_bit0(false);
    m.run_until(time_from_us(20'000));
    EXPECT_EQ(g_entries.size(), 1u);
    port_out8(0x00, 0x20);
    EXPECT_EQ(g_entries.size(), 2u);
}

TEST_F(TimerInterruptTest, NestsOnlyWhereHandlerEnabledInterrupts) {
    // Each handler run is longer than the period (3,000 accesses of 1 us vs
    // about 1 ms): with interrupts kept disabled nothing nests.
    g_busy_accesses = 3'000;
    g_busy_runs = 3;
    program_counter0(2'458);
    set_mask_bit0(false);
    m.run_until(time_from_us(20'000));
    EXPECT_EQ(g_deepest, 1);
    EXPECT_GT(g_entries.size(), 3u);

    set_mask_bit0(true);
    g_enable_inside = true;
    g_deepest = 0;
    g_busy_runs = 1;
    set_mask_bit0(false);
    m.run_until(m.now() + time_from_us(3'000));
    EXPECT_EQ(g_deepest, 2);
}

TEST_F(TimerInterruptTest, DisabledForegroundHoldsTheInterrupt) {
    program_counter0(2'458);
    set_mask_bit0(false);
    m.run_until(time_from_us(500));
    disable_interrupts();
    delay_ms(10);
    EXPECT_TRUE(g_entries.empty());
    enable_interrupts();
    EXPECT_EQ(g_entries.size(), 1u);
    EXPECT_LT(g_entries[0] - time_from_us(10'500), time_from_us(5));
}

}  // namespace
