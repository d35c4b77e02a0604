// The delivery loop both machines share, on the sim machine: handlers that
// never let the foreground run (a drain that the nested ticks keep full, as
// a MIDI line slower than the song does) still give a key its turn and end
// at the time limit; and no timer count is shorter than the floor.
#include "engine/timer.h"
#include "machine_access.h"
#include "pc98/interrupt_delivery.h"
#include "platform/machine_install.h"
#include "platform/platform.h"
#include "sim_fixture.h"

namespace {

int g_queue = 0;
int g_depth = 0;
int g_ticks = 0;

constexpr int QUEUE_SIZE = 256;

// Waits the time a byte takes on the line: 100 accesses, 100 us.
void send_byte() {
    for (int i = 0; i < 100; ++i) port_in8(0x5F);
}

// A tick that queues three bytes (sending the oldest first when the queue
// is full) and then drains with interrupts enabled. The period is 100 us:
// the queue never empties while every nested tick arrives.
void flooding_tick() {
    ++g_depth;
    ++g_ticks;
    port_out8(0x00, 0x20);
    for (int b = 0; b < 3; ++b) {
        if (g_queue == QUEUE_SIZE) {
            send_byte();
            --g_queue;
        }
        ++g_queue;
    }
    if (g_depth == 1) {
        enable_interrupts();
        while (g_queue > 0) {
            send_byte();
            disable_interrupts();
            --g_queue;
            enable_interrupts();
        }
        disable_interrupts();
    }
    --g_depth;
}

class InterruptDeliveryTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        g_queue = g_depth = g_ticks = 0;
        set_vector(0x08, flooding_tick);
        disable_interrupts();
        port_out8(0x77, 0x36);
        port_out8(0x71, 246);  // 100.1 us
        port_out8(0x71, 0);
        port_out8(0x02, port_in8(0x02) & ~1);
        enable_interrupts();
    }
};

TEST_F(InterruptDeliveryTest, AKeyGetsItsTurnFromHandlersThatNeverEnd) {
    m.press_key_at_us(50'000, 0x001B);
    m.time_limit = time_from_us(10'000'000);
    EXPECT_EQ(key_bios(KEY_BIOS_WAIT), 0x001B);
    // Held once the key had waited behind the handlers for the turn's time;
    // the running drain then emptied its queue.
    EXPECT_LT(m.time, time_from_us(50'000 + 300) + QUEUE_SIZE * time_from_us(100));
    EXPECT_EQ(g_depth, 0);
    EXPECT_EQ(g_queue, 0);
    // The turn over, the flood goes on (until the limit ends it).
    const int ticks = g_ticks;
    m.time_limit = m.time + time_from_us(2'000);
    EXPECT_THROW(m.run_until(m.time + time_from_us(10'000)), SimStalled);
    EXPECT_GT(g_ticks, ticks);
}

TEST_F(InterruptDeliveryTest, TheTimeLimitEndsARunInsideTheHandlers) {
    m.time_limit = time_from_us(20'000);
    EXPECT_THROW(m.run_until(time_from_us(1'000'000)), SimStalled);
    EXPECT_LT(m.time, time_from_us(20'010));
    EXPECT_GT(g_depth, 0);
}

TEST_F(InterruptDeliveryTest, EscapeAtTheLimitReachesTheForeground) {
    m.time_limit = time_from_us(20'000);
    m.escape_at_limit = true;
    EXPECT_EQ(key_bios(KEY_BIOS_WAIT), 0x001B);
    EXPECT_LT(m.time, time_from_us(20'000 + 300) + FOREGROUND_TURN_AFTER + QUEUE_SIZE * time_from_us(100));
}

TEST(TimerCountFloor, ShortCountsAreHeldAtTheFloor) {
    SimMachine m;
    machine_install(&m);
    struct Case { uint32_t count; uint16_t written; };
    for (Case c : {Case{1, TIMER_COUNT_FLOOR}, Case{TIMER_COUNT_FLOOR - 1, TIMER_COUNT_FLOOR},
                   Case{TIMER_COUNT_FLOOR, TIMER_COUNT_FLOOR}, Case{2'559, 2'559}, Case{0, 0}}) {
        SCOPED_TRACE(c.count);
        disable_interrupts();
        program_timer_count(c.count);
        enable_interrupts();
        EXPECT_EQ(timer_reload(m), c.written);
    }
    machine_install(nullptr);
}

}  // namespace
