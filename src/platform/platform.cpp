// platform.h over the installed machine.
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc98/dos/dos_fs.h"
#include "pc98/machine.h"

namespace {

struct BusLock {
    Machine& m;
    explicit BusLock(Machine& machine) : m(machine) { m.lock_bus(); }
    ~BusLock() { m.unlock_bus(); }
    BusLock(const BusLock&) = delete;
    BusLock& operator=(const BusLock&) = delete;
};

}  // namespace

// Far blocks carry their size in front so that far_free can account for it,
// and are linked into their machine's list so that the machine frees what is
// left when it goes, as a power-off clears memory.
struct alignas(16) FarHeader {
    uint64_t size;
    Machine* owner;
    FarHeader* previous;
    FarHeader* next;
};

void far_heap_release(Machine& m) {
    while (FarHeader* h = m.far_blocks) {
        m.far_blocks = h->next;
        std::free(h);
    }
    m.heap_used = 0;
}

namespace {

// Vector 08h or the timer interrupt's mask may have changed.
void watch_timer(Machine& m) {
    m.observer.timer(m.observer.ctx, m.now(),
                     m.vectors[VECTOR_TIMER] && m.vectors[VECTOR_TIMER] != bios_timer_handler,
                     (m.bus.pic.imr & 0x01) != 0);
}

}  // namespace

uint8_t port_in8(uint16_t port) {
    Machine& m = machine();
    uint8_t v;
    {
        BusLock lock(m);
        v = bus_in8(m.bus, port, m.device_now());
    }
    m.after_port_access();
    return v;
}

void port_out8(uint16_t port, uint8_t value) {
    Machine& m = machine();
    {
        BusLock lock(m);
        bus_out8(m.bus, port, value, m.device_now());
        if (m.observer.timer && port == PORT_PIC_MASK) watch_timer(m);
    }
    m.after_port_access();
}

uint16_t port_in16(uint16_t port) {
    Machine& m = machine();
    uint16_t v;
    {
        BusLock lock(m);
        v = bus_in16(m.bus, port, m.device_now());
    }
    m.after_port_access();
    return v;
}

void port_out16(uint16_t port, uint16_t value) {
    Machine& m = machine();
    {
        BusLock lock(m);
        bus_out16(m.bus, port, value, m.device_now());
    }
    m.after_port_access();
}

void io_delay() { port_out8(0x5F, 0); }

void disable_interrupts() { machine().cli(); }
void enable_interrupts() { machine().sti(); }

InterruptHandler get_vector(uint8_t number) { return machine().vectors[number]; }
void set_vector(uint8_t number, InterruptHandler handler) {
    Machine& m = machine();
    m.vectors[number] = handler;
    if (m.observer.timer && number == VECTOR_TIMER) watch_timer(m);
}

uint8_t bios_data_byte(uint16_t offset) {
    Machine& m = machine();
    return offset < sizeof m.bios_data ? m.bios_data[offset] : 0;
}

uint16_t key_bios(uint8_t function) { return machine().key_bios(function); }
void delay_ms(uint16_t ms) { machine().delay_ms(ms); }
void beep() { machine().beep(); }

TextCell* text_vram() { return machine().vram; }

void text_set_cursor(int column, int row, bool visible) {
    Machine& m = machine();
    if (m.cursor_column == column && m.cursor_row == row && m.cursor_visible == visible) return;
    m.cursor_column = column;
    m.cursor_row = row;
    m.cursor_visible = visible;
    ++m.screen_writes;
}

void text_show_function_row(bool shown) {
    Machine& m = machine();
    m.function_row_shown = shown;
    m.function_row_changed(shown);
}
void text_stream(const char* bytes, size_t length) { machine().text_stream(bytes, length); }

// The graphics kit's default palette: the PC-98's eight digital colours
// (colour number bits: blue, red, green) at full level, then a grey and the
// same colours at two-thirds level.
static const uint8_t kit_default_palette[16][3] = {
    {0, 0, 0},  {0, 0, 15},  {15, 0, 0},  {15, 0, 15},  {0, 15, 0},  {0, 15, 15},
    {15, 15, 0}, {15, 15, 15}, {7, 7, 7}, {0, 0, 10},  {10, 0, 0},  {10, 0, 10},
    {0, 10, 0}, {0, 10, 10}, {10, 10, 0}, {10, 10, 10}};

void gfx_start() {
    Machine& m = machine();
    m.gfx_on = true;
    std::memset(m.gfx, 0, sizeof m.gfx);
    screen_mark_all(m);
    for (int i = 0; i < 16; ++i) {
        m.palette.red[i] = kit_default_palette[i][0];
        m.palette.green[i] = kit_default_palette[i][1];
        m.palette.blue[i] = kit_default_palette[i][2];
    }
    gfx_show_palette(m.palette);
}

void gfx_end() {
    Machine& m = machine();
    m.gfx_on = false;
    std::memset(m.gfx, 0, sizeof m.gfx);
    screen_mark_all(m);
}

void gfx_show_palette(const DisplayPalette& palette) {
    machine().palette = palette;
    screen_mark_all(machine());
    for (int i = 0; i < 16; ++i) {
        port_out8(0xA8, static_cast<uint8_t>(i));
        port_out8(0xAA, palette.green[i]);
        port_out8(0xAC, palette.red[i]);
        port_out8(0xAE, palette.blue[i]);
    }
}

DisplayPalette& gfx_palette() { return machine().palette; }
uint8_t* gfx_plane() { return machine().gfx; }

int dos_open(const char* path, uint16_t* handle) {
    Machine& m = machine();
    int result = dosfs_open(*m.dos, path, handle);
    if (m.observer.file_open) {
        m.observer.file_open(m.observer.ctx, path, dosfs_host_path_of(*m.dos, path), result,
                             result == DOS_OK ? *handle : 0);
    }
    return result;
}
int dos_read(uint16_t handle, void* buffer, uint32_t count, uint32_t* got) {
    return dosfs_read(*machine().dos, handle, buffer, count, got);
}
int dos_seek(uint16_t handle, int32_t offset, int whence, uint32_t* position) {
    Machine& m = machine();
    if (m.observer.file_seek_end && whence == 2) m.observer.file_seek_end(m.observer.ctx, handle);
    return dosfs_seek(*m.dos, handle, offset, whence, position);
}
int dos_close(uint16_t handle) {
    Machine& m = machine();
    if (m.observer.file_close) m.observer.file_close(m.observer.ctx, handle);
    return dosfs_close(*m.dos, handle);
}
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

void* far_alloc(uint32_t size) {
    Machine& m = machine();
    if (m.heap_limit != 0 && m.heap_used + size > m.heap_limit) return nullptr;
    void* raw = std::malloc(sizeof(FarHeader) + size);
    if (!raw) return nullptr;
    auto* header = static_cast<FarHeader*>(raw);
    *header = FarHeader{size, &m, nullptr, m.far_blocks};
    if (m.far_blocks) m.far_blocks->previous = header;
    m.far_blocks = header;
    m.heap_used += size;
    return header + 1;
}

void far_free(void* block) {
    if (!block) return;
    auto* header = static_cast<FarHeader*>(block) - 1;
    Machine& m = machine();
    // A block of another machine is memory this one never had: freeing it
    // here would corrupt both heaps' accounts.
    if (header->owner != &m) {
        std::fputs("far_free: the block belongs to another machine\n", stderr);
        std::abort();
    }
    if (header->previous) header->previous->next = header->next;
    else m.far_blocks = header->next;
    if (header->next) header->next->previous = header->previous;
    m.heap_used -= header->size;
    std::free(header);
}
