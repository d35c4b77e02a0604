#include "platform/sim/sim_machine.h"

#include <algorithm>

#include "platform/log.h"

namespace {
constexpr int MAX_NESTING = 64;
}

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
    while (!keys.empty() && keys.front().at <= time && keys.front().code == SIM_KEY_STOP) {
        keys.pop_front();
        bool saved = interrupt_flag;
        interrupt_flag = false;
        InterruptHandler h = vectors[VECTOR_STOP_KEY];
        if (h) h();
        interrupt_flag = saved;
    }
}

void SimMachine::deliver_interrupts() {
    for (;;) {
        if (!interrupt_flag) return;
        pit_advance(bus.pit, time);
        int irq = pic_pending(bus.pic);
        if (irq < 0) return;
        if (nesting >= MAX_NESTING) {
            dev_warn("sim: interrupt nesting deeper than %d, request held", MAX_NESTING);
            return;
        }
        pic_acknowledge(bus.pic, irq);
        InterruptHandler h = vectors[bus.pic.vector_base + irq];
        ++interrupts_delivered;
        ++nesting;
        max_nesting = std::max(max_nesting, nesting);
        interrupt_flag = false;
        if (h) h();
        interrupt_flag = true;  // IRET restores the flag the interrupt found
        --nesting;
    }
}

void SimMachine::after_port_access() {
    time += TIME_UNITS_PER_US;
    deliver_interrupts();
}

void SimMachine::sti() {
    interrupt_flag = true;
    deliver_interrupts();
}

MachineTime SimMachine::next_interrupt_time() {
    if (!interrupt_flag) return INT64_MAX;
    if (bus.pic.imr & 0x01) return INT64_MAX;
    return pit_next_irq0(bus.pit);
}

void SimMachine::run_until(MachineTime target) {
    while (time < target) {
        MachineTime next = std::min(target, next_interrupt_time());
        if (!keys.empty() && keys.front().code == SIM_KEY_STOP) next = std::min(next, keys.front().at);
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
        if (function == 5) {
            run_until(std::max(next, time + TIME_UNITS_PER_US));
            take_stop_keys();
            if (!keys.empty() && keys.front().at <= time && keys.front().code != SIM_KEY_STOP) {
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
