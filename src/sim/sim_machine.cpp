#include "sim/sim_machine.h"

#include <algorithm>

#include "common/log.h"

namespace {

MachineTime sim_advance(void* ctx) {
    auto* m = static_cast<SimMachine*>(ctx);
    pit_advance(m->bus.pit, m->time);
    return m->time;
}

// A key the script pressed waits for the foreground to read it.
bool sim_key_waiting(void* ctx) {
    const std::deque<SimKey>& keys = static_cast<SimMachine*>(ctx)->keys;
    const MachineTime time = static_cast<SimMachine*>(ctx)->time;
    return !keys.empty() && keys.front().at <= time && keys.front().code != KEY_STOP;
}

}  // namespace

SimMachine::SimMachine() = default;
SimMachine::~SimMachine() = default;

SimMachine& sim() { return static_cast<SimMachine&>(machine()); }

const char* SimMachine::getenv(const char* name) {
    auto it = environment.find(name);
    return it == environment.end() ? nullptr : it->second.c_str();
}

int SimMachine::run_child(const char* command_line, const char* const* parameters) {
    child_commands.emplace_back(command_line);
    std::vector<std::string> given;
    for (const char* const* p = parameters; p && *p; ++p) given.emplace_back(*p);
    child_parameters.push_back(std::move(given));
    return child_status;
}

void SimMachine::press_key_at_us(int64_t us, uint32_t code) {
    SimKey k{time_from_us(us), code};
    auto pos = std::upper_bound(keys.begin(), keys.end(), k,
                                [](const SimKey& a, const SimKey& b) { return a.at < b.at; });
    keys.insert(pos, k);
}

void SimMachine::check_limit() {
    if (time <= time_limit) return;
    if (escape_at_limit) {
        // ESC ends the run; the way out (sound-off, closing the interfaces)
        // gets a minute of its own before the run counts as stalled.
        escape_at_limit = false;
        keys.push_front(SimKey{time, 0x001B});
        time_limit = time + 60 * TIME_UNITS_PER_SECOND;
        return;
    }
    throw SimStalled{"time limit passed"};
}

void SimMachine::take_stop_keys() {
    while (!keys.empty() && keys.front().at <= time && keys.front().code == KEY_STOP) {
        keys.pop_front();
        bool saved = interrupt_flag;
        interrupt_flag = false;
        InterruptHandler h = vectors[VECTOR_STOP_KEY];
        if (h) h();
        interrupt_flag = saved;
    }
}

void SimMachine::deliver_interrupts() {
    interrupts_deliver(*this, *this, InterruptSource{sim_advance, sim_key_waiting, this});
}

bool SimMachine::key_due() const { return sim_key_waiting(const_cast<SimMachine*>(this)); }

// Time passes here inside handlers too, so the time limit ends a run
// whatever the handlers wait for.
void SimMachine::after_port_access() {
    time += TIME_UNITS_PER_US;
    check_limit();
    deliver_interrupts();
}

void SimMachine::sti() {
    interrupt_flag = true;
    deliver_interrupts();
}

MachineTime SimMachine::next_interrupt_time() {
    if (!interrupt_flag || (held && key_due())) return INT64_MAX;
    if (pic_line_masked(bus.pic, IRQ_TIMER)) return INT64_MAX;
    return pit_next_irq0(bus.pit);
}

void SimMachine::run_until(MachineTime target) {
    while (time < target) {
        MachineTime next = std::min(target, next_interrupt_time());
        if (!keys.empty() && keys.front().code == KEY_STOP) next = std::min(next, keys.front().at);
        time = std::max(time, next);
        take_stop_keys();
        deliver_interrupts();
    }
}

void SimMachine::delay_ms(uint16_t ms) {
    run_until(time + static_cast<MachineTime>(ms) * TIME_UNITS_PER_MS);
    check_limit();
}

uint16_t SimMachine::key_bios(uint8_t function) {
    for (;;) {
        take_stop_keys();
        deliver_interrupts();
        check_limit();
        if (!keys.empty() && keys.front().at <= time) {
            auto code = static_cast<uint16_t>(keys.front().code);
            keys.pop_front();
            return code;
        }
        MachineTime next = std::min(next_interrupt_time(), time + TIME_UNITS_PER_MS);
        if (!keys.empty()) next = std::min(next, keys.front().at);
        if (function == KEY_BIOS_POLL) {
            run_until(std::max(next, time + TIME_UNITS_PER_US));
            take_stop_keys();
            if (!keys.empty() && keys.front().at <= time && keys.front().code != KEY_STOP) {
                auto code = static_cast<uint16_t>(keys.front().code);
                keys.pop_front();
                return code;
            }
            return 0;
        }
        if (keys.empty() && time_limit == INT64_MAX) throw SimStalled{"key_bios(0) with no key left"};
        run_until(std::max(next, time + TIME_UNITS_PER_US));
    }
}
