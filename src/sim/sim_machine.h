// The virtual-time PC-98: single-threaded and deterministic. Time passes
// only when the player touches the machine (1 us per port access, delays,
// keyboard polls that find no key); due timer interrupts are delivered at
// those points, nested only where the running code has interrupts enabled.
// Keys are scripted at virtual times; the exit ends the run with SimExit.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "pc98/interrupt_delivery.h"
#include "pc98/machine.h"

// Thrown by the sim machine's exit (dos_exit) to end a run.
struct SimExit {
    int code;
};

// Thrown when the run passes its time limit or waits for a key that the
// script will never give.
struct SimStalled {
    std::string reason;
};

struct SimKey {
    MachineTime at;
    uint32_t code;  // scan code * 256 + character code, or KEY_STOP
};

class SimMachine : public Machine, public InterruptCpu {
public:
    SimMachine();
    ~SimMachine() override;

    MachineTime now() override { return time; }
    void after_port_access() override;
    void cli() override { interrupt_flag = false; }
    void sti() override;
    uint16_t key_bios(uint8_t function) override;
    void delay_ms(uint16_t ms) override;
    void text_stream(const char* bytes, size_t length) override { transcript.append(bytes, length); }
    int run_child(const char* command_line, const char* const* parameters) override;
    [[noreturn]] void exit(int code) override { throw SimExit{code}; }
    const char* getenv(const char* name) override;

    // Queues a key at a virtual time (microseconds).
    void press_key_at_us(int64_t us, uint32_t code);
    // Lets time pass with interrupts delivered as they fall due.
    void run_until(MachineTime target);
    // Delivers every interrupt that is due now and deliverable.
    void deliver_interrupts();

    MachineTime time = 0;     // the CPU's interrupt state is the InterruptCpu base
    MachineTime time_limit = INT64_MAX;  // SimStalled past this
    bool escape_at_limit = false;        // instead: ESC is pressed at the limit,
                                         // and the run gets 60 s more to end

    std::deque<SimKey> keys;
    std::string transcript;                     // everything written to the console
    std::map<std::string, std::string> environment;
    std::vector<std::string> child_commands;    // command lines given to run_child
    std::vector<std::vector<std::string>> child_parameters;  // and their parameters
    int child_status = 0;                       // what run_child returns

private:
    void check_limit();
    bool key_due() const;
    MachineTime next_interrupt_time();
    void take_stop_keys();
};

// The installed machine as a sim machine (tests and quelp-render only).
SimMachine& sim();
