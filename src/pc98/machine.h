// The emulated PC-98 behind platform.h. A Machine owns the hardware state
// both kinds share (the bus with its device models, vectors, text memory,
// graphics plane, DOS file system, far heap); the host and sim machines add
// time, the CPU's interrupt flag and interrupt delivery, the keyboard, child
// processes and the exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/time.h"
#include "pc98/bus.h"
#include "pc98/pc98_types.h"

struct DosFs;
struct FarHeader;

// What the platform sees of the player's calls, told to whoever watches
// (the host's status line): a null function is told nothing. Called on the
// foreground, the timer's changes with the bus locked.
struct PlatformObserver {
    void* ctx = nullptr;
    // Vector 08h or the timer interrupt's mask may have changed (armed: a
    // handler other than the BIOS's on the vector; masked: IRQ 0 masked).
    void (*timer)(void* ctx, MachineTime now, bool armed, bool masked) = nullptr;
    // A file open: its DOS path, where that leads on the host, the result
    // (0 = opened) and the handle.
    void (*file_open)(void* ctx, const char* dos_path, const std::string& host_path, int result,
                      uint16_t handle) = nullptr;
    // A move to the end of an open file.
    void (*file_seek_end)(void* ctx, uint16_t handle) = nullptr;
    void (*file_close)(void* ctx, uint16_t handle) = nullptr;
};

// The STOP key as a machine's keyboard delivers it: no BIOS key, it raises
// interrupt 06h.
constexpr uint32_t KEY_STOP = 0x10000;

class Machine {
public:
    Machine();
    virtual ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Machine time now.
    virtual MachineTime now() = 0;
    // The time the devices see at a port access: now, except in a handler
    // the real-time machine runs late, where it is the time the handler was
    // due plus the virtual machine's charge for the accesses it has made,
    // never before a time a device was already given; so bytes leave, and
    // counts start, where the virtual machine has them.
    virtual MachineTime device_now() { return now(); }
    // Called after every port access: time passes, due interrupts arrive.
    virtual void after_port_access() = 0;
    virtual void cli() = 0;
    virtual void sti() = 0;
    virtual uint16_t key_bios(uint8_t function) = 0;
    virtual void delay_ms(uint16_t ms) = 0;
    virtual void beep() {}
    // The function-key row was shown or hidden (the host gives the terminal
    // back while it shows, and takes it while hidden).
    virtual void function_row_changed(bool /*shown*/) {}
    virtual void text_stream(const char* bytes, size_t length) = 0;
    virtual int run_child(const char* command_line, const char* const* parameters) = 0;
    [[noreturn]] virtual void exit(int code) = 0;
    virtual const char* getenv(const char* name) = 0;
    // Sets how a termination request from outside leaves the program.
    virtual void set_terminate_handler(void (*handler)(int code)) { (void)handler; }
    // Sets what the program does when it is stopped from outside (true)
    // and when it goes on after that (false).
    virtual void set_suspend_handler(void (*handler)(bool stopping)) { (void)handler; }

    // Locks the device models for one access (the host's two threads share
    // them); the sim needs no lock.
    virtual void lock_bus() {}
    virtual void unlock_bus() {}

    // Resets the hardware to its power-on state.
    void power_on(bool eight_mhz_family);

    Pc98Bus bus;
    InterruptHandler vectors[256];
    CriticalErrorHandler critical_error;
    uint8_t bios_data[0x600];

    TextCell vram[TEXT_COLUMNS * TEXT_ROWS];
    int cursor_column;
    int cursor_row;
    bool cursor_visible;
    bool function_row_shown;

    bool gfx_on;
    DisplayPalette palette;
    uint8_t gfx[GFX_WIDTH * GFX_HEIGHT];

    // What was written to the screen since a renderer last took the marks:
    // bit r of text_rows_written for text row r, of gfx_rows_written for
    // the 16 lines of the graphics plane behind it; screen_writes counts
    // every marked write since power-on.
    uint32_t text_rows_written;
    uint32_t gfx_rows_written;
    uint64_t screen_writes;

    DosFs* dos;
    bool break_on;
    bool ctrl_c_ignored;

    // Far heap: bytes in use and the most that may be (0: no limit), and the
    // blocks handed out, freed with the machine.
    uint64_t heap_used;
    uint64_t heap_limit;
    FarHeader* far_blocks;

    // Presses of the STOP key that reached the machine's own handler.
    unsigned stop_breaks;

    // Who watches the player's calls (nobody: every function null).
    PlatformObserver observer;
};

// Frees every far block the machine still holds (when it goes).
void far_heap_release(Machine& m);

// The machine platform.h forwards to: made so by machine_install
// (platform/machine_install.h), which also starts the console library.
void machine_bind(Machine* machine);
Machine& machine();
bool machine_installed();

// Marks text row `row` (0-based), the graphics lines first_y..last_y, or
// the whole screen as written.
void screen_mark_text_row(Machine& m, int row);
void screen_mark_gfx_lines(Machine& m, int first_y, int last_y);
void screen_mark_all(Machine& m);

// The vector 08h handler of the BIOS: acknowledges the interrupt.
void bios_timer_handler();
// The vector 06h handler of DOS: counts the break.
void bios_stop_handler();
