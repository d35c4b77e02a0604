// platform.h over the installed machine: each call forwards to it.
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "pc98/dos/dos_fs.h"
#include "pc98/machine.h"
#include "pc98/machine_calls.h"

uint8_t port_in8(uint16_t port) { return machine_in8(machine(), port); }
void port_out8(uint16_t port, uint8_t value) { machine_out8(machine(), port, value); }
uint16_t port_in16(uint16_t port) { return machine_in16(machine(), port); }
void port_out16(uint16_t port, uint16_t value) { machine_out16(machine(), port, value); }

void io_delay() { port_out8(0x5F, 0); }

void disable_interrupts() { machine().cli(); }
void enable_interrupts() { machine().sti(); }

InterruptHandler get_vector(uint8_t number) { return machine().vectors[number]; }
void set_vector(uint8_t number, InterruptHandler handler) { machine_set_vector(machine(), number, handler); }

uint8_t bios_data_byte(uint16_t offset) {
    Machine& m = machine();
    return offset < sizeof m.bios_data ? m.bios_data[offset] : 0;
}

uint16_t key_bios(uint8_t function) { return machine().key_bios(function); }
void delay_ms(uint16_t ms) { machine().delay_ms(ms); }
void beep() { machine().beep(); }

TextCell* text_vram() { return machine().vram; }
void text_set_cursor(int column, int row, bool visible) { machine_set_cursor(machine(), column, row, visible); }
void text_show_function_row(bool shown) { machine_show_function_row(machine(), shown); }
void text_stream(const char* bytes, size_t length) { machine().text_stream(bytes, length); }

void gfx_start() { machine_gfx_start(machine()); }
void gfx_end() { machine_gfx_end(machine()); }
void gfx_show_palette(const DisplayPalette& palette) { machine_gfx_show_palette(machine(), palette); }
DisplayPalette& gfx_palette() { return machine().palette; }
uint8_t* gfx_plane() { return machine().gfx; }

int dos_open(const char* path, uint16_t* handle) { return machine_dos_open(machine(), path, handle); }
int dos_read(uint16_t handle, void* buffer, uint32_t count, uint32_t* got) {
    return dosfs_read(*machine().dos, handle, buffer, count, got);
}
int dos_seek(uint16_t handle, int32_t offset, int whence, uint32_t* position) {
    return machine_dos_seek(machine(), handle, offset, whence, position);
}
int dos_close(uint16_t handle) { return machine_dos_close(machine(), handle); }
int dos_find_first(const char* pattern, uint8_t attributes, DosFind* find) {
    return dosfs_find_first(*machine().dos, pattern, attributes, find);
}
int dos_find_next(DosFind* find) { return dosfs_find_next(*machine().dos, find); }
uint8_t dos_get_drive() { return dosfs_get_drive(*machine().dos); }
uint8_t dos_set_drive(uint8_t drive) { return dosfs_set_drive(*machine().dos, drive); }
int dos_get_cwd(uint8_t drive, char* out) { return dosfs_get_cwd(*machine().dos, drive, out); }
int dos_chdir(const char* path) { return dosfs_chdir(*machine().dos, path); }

int dos_host_path(const char* dos_path, char* out, size_t size) {
    if (size == 0) return DOS_E_BAD_FUNCTION;
    out[0] = 0;
    const std::string host = dosfs_host_path_of(*machine().dos, dos_path);
    if (host.empty()) return DOS_E_FILE_NOT_FOUND;
    if (host.size() + 1 > size) return DOS_E_BAD_FUNCTION;
    std::memcpy(out, host.c_str(), host.size() + 1);
    return DOS_OK;
}

bool dos_get_break() { return machine().break_on; }
void dos_set_break(bool on) { machine().break_on = on; }
void dos_ignore_ctrl_c() { machine().ctrl_c_ignored = true; }
const char* dos_getenv(const char* name) { return machine().getenv(name); }
int run_child(const char* command_line, const char* const* parameters) {
    return machine().run_child(command_line, parameters);
}
void set_critical_error_handler(CriticalErrorHandler handler) { machine().critical_error = handler; }
void set_terminate_handler(void (*handler)(int code)) { machine().set_terminate_handler(handler); }
void set_suspend_handler(void (*handler)(bool stopping)) { machine().set_suspend_handler(handler); }
void dos_exit(int code) {
    machine().exit(code);
    std::abort();  // a machine's exit never returns
}

void* far_alloc(uint32_t size) { return machine_far_alloc(machine(), size); }
void far_free(void* block) {
    if (block) machine_far_free(machine(), block);
}
