#include "pc98/devices/pit8253.h"

#include "common/log.h"

namespace {

constexpr MachineTime PERIOD_2_4576_MHZ = TIME_UNITS_PER_SECOND / 2'457'600;  // 8,125
constexpr MachineTime PERIOD_1_9968_MHZ = TIME_UNITS_PER_SECOND / 1'996'800;  // 10,000
static_assert(PERIOD_2_4576_MHZ * 2'457'600 == TIME_UNITS_PER_SECOND);
static_assert(PERIOD_1_9968_MHZ * 1'996'800 == TIME_UNITS_PER_SECOND);

bool is_periodic(uint8_t mode) { return mode == 2 || mode == 3 || mode == 6 || mode == 7; }

// Counting starts on the first input clock after the count is complete.
void pit_start(Pit& pit, PitCounter& c, MachineTime now) {
    MachineTime p = pit.clock_period;
    c.start = (now + p - 1) / p * p;
    c.running = true;
    c.next_edge = c.start + static_cast<MachineTime>(pit_period_counts(c)) * p;
}

}  // namespace

uint32_t pit_period_counts(const PitCounter& counter) {
    return counter.reload == 0 ? 65'536u : counter.reload;
}

uint32_t pit_clock_hz(const Pit& pit) {
    return static_cast<uint32_t>(TIME_UNITS_PER_SECOND / pit.clock_period);
}

void pit_reset(Pit& pit, bool eight_mhz_family) {
    void* ctx = pit.irq_ctx;
    auto hook = pit.on_irq0;
    pit = Pit{};
    pit.irq_ctx = ctx;
    pit.on_irq0 = hook;
    pit.clock_period = eight_mhz_family ? PERIOD_1_9968_MHZ : PERIOD_2_4576_MHZ;
    for (PitCounter& c : pit.counter) {
        c = PitCounter{};
        c.access = 3;
        c.next_edge = PIT_NEVER;
    }
}

void pit_advance(Pit& pit, MachineTime now) {
    PitCounter& c = pit.counter[0];
    if (!c.running || c.next_edge > now) return;
    MachineTime period = static_cast<MachineTime>(pit_period_counts(c)) * pit.clock_period;
    MachineTime last = c.next_edge;
    if (is_periodic(c.mode)) {
        // Edges that pass unserved collapse into one request at the controller.
        last = c.next_edge + (now - c.next_edge) / period * period;
        c.next_edge = last + period;
    } else {
        c.next_edge = PIT_NEVER;  // mode 0: one edge at terminal count
    }
    if (pit.on_irq0) pit.on_irq0(pit.irq_ctx, last);
}

MachineTime pit_next_irq0(const Pit& pit) {
    const PitCounter& c = pit.counter[0];
    return c.running ? c.next_edge : PIT_NEVER;
}

void pit_write(Pit& pit, uint16_t port, uint8_t value, MachineTime now) {
    pit_advance(pit, now);
    if (port == PORT_PIT_CONTROL) {
        int select = value >> 6;
        if (select == 3) {
            dev_warn("pit_write: read-back command %02X", value);
            return;
        }
        PitCounter& c = pit.counter[select];
        uint8_t access = (value >> 4) & 3;
        if (access == 0) {
            dev_warn("pit_write: counter latch command %02X", value);
            return;
        }
        c.access = access;
        c.mode = (value >> 1) & 7;
        if (value & 1) dev_warn("pit_write: BCD counting is not modelled");
        c.expect_high = false;
        c.running = false;  // a control word stops the counter until its count
        c.next_edge = PIT_NEVER;
        return;
    }
    int index = port == PORT_PIT_COUNTER0 ? 0 : port == PORT_PIT_COUNTER2 ? 2 : 1;
    PitCounter& c = pit.counter[index];
    bool complete = true;
    switch (c.access) {
    case 1: c.reload = static_cast<uint16_t>((c.reload & 0xFF00) | value); break;
    case 2: c.reload = static_cast<uint16_t>((c.reload & 0x00FF) | (value << 8)); break;
    default:
        if (!c.expect_high) {
            c.reload = static_cast<uint16_t>((c.reload & 0xFF00) | value);
            c.expect_high = true;
            complete = false;
        } else {
            c.reload = static_cast<uint16_t>((c.reload & 0x00FF) | (value << 8));
            c.expect_high = false;
        }
        break;
    }
    if (complete) pit_start(pit, c, now);
}

uint8_t pit_read(Pit& pit, uint16_t port, MachineTime now) {
    pit_advance(pit, now);
    if (port == PORT_PIT_CONTROL) return 0xFF;
    int index = port == PORT_PIT_COUNTER0 ? 0 : port == PORT_PIT_COUNTER2 ? 2 : 1;
    PitCounter& c = pit.counter[index];
    uint32_t n = pit_period_counts(c);
    uint32_t count = n;
    if (c.running && now >= c.start) {
        auto elapsed = static_cast<uint32_t>(((now - c.start) / pit.clock_period) % n);
        count = n - elapsed;
    }
    bool high = c.access == 2 || (c.access == 3 && c.expect_high);
    if (c.access == 3) c.expect_high = !c.expect_high;
    return static_cast<uint8_t>(high ? count >> 8 : count);
}
