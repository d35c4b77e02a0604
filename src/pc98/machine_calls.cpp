#include "pc98/machine_calls.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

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

// One port access: made with the bus locked, time let pass after it (where
// due interrupts arrive, outside the lock).
template <typename Access>
auto port_access(Machine& m, Access access) {
    using Value = decltype(access());
    if constexpr (std::is_void_v<Value>) {
        {
            BusLock lock(m);
            access();
        }
        m.after_port_access();
    } else {
        Value v;
        {
            BusLock lock(m);
            v = access();
        }
        m.after_port_access();
        return v;
    }
}

// Vector 08h or the timer interrupt's mask may have changed.
void watch_timer(Machine& m) {
    m.observer.timer(m.observer.ctx, m.now(),
                     m.vectors[VECTOR_TIMER] && m.vectors[VECTOR_TIMER] != bios_timer_handler,
                     pic_line_masked(m.bus.pic, IRQ_TIMER));
}

// The graphics kit's default palette: the PC-98's eight digital colours
// (colour number bits: blue, red, green) at full level, then a grey and the
// same colours at two-thirds level.
static const uint8_t kit_default_palette[16][3] = {
    {0, 0, 0},  {0, 0, 15},  {15, 0, 0},  {15, 0, 15},  {0, 15, 0},  {0, 15, 15},
    {15, 15, 0}, {15, 15, 15}, {7, 7, 7}, {0, 0, 10},  {10, 0, 0},  {10, 0, 10},
    {0, 10, 0}, {0, 10, 10}, {10, 10, 0}, {10, 10, 10}};

}  // namespace

uint8_t machine_in8(Machine& m, uint16_t port) {
    return port_access(m, [&] { return bus_in8(m.bus, port, m.device_now()); });
}

void machine_out8(Machine& m, uint16_t port, uint8_t value) {
    port_access(m, [&] {
        bus_out8(m.bus, port, value, m.device_now());
        if (m.observer.timer && port == PORT_PIC_MASK) watch_timer(m);
    });
}

uint16_t machine_in16(Machine& m, uint16_t port) {
    return port_access(m, [&] { return bus_in16(m.bus, port, m.device_now()); });
}

void machine_out16(Machine& m, uint16_t port, uint16_t value) {
    port_access(m, [&] { bus_out16(m.bus, port, value, m.device_now()); });
}

void machine_set_vector(Machine& m, uint8_t number, InterruptHandler handler) {
    m.vectors[number] = handler;
    if (m.observer.timer && number == VECTOR_TIMER) watch_timer(m);
}

void machine_set_cursor(Machine& m, int column, int row, bool visible) {
    if (m.cursor_column == column && m.cursor_row == row && m.cursor_visible == visible) return;
    m.cursor_column = column;
    m.cursor_row = row;
    m.cursor_visible = visible;
    ++m.screen_writes;
}

void machine_show_function_row(Machine& m, bool shown) {
    m.function_row_shown = shown;
    m.function_row_changed(shown);
}

void machine_gfx_start(Machine& m) {
    m.gfx_on = true;
    std::memset(m.gfx, 0, sizeof m.gfx);
    screen_mark_all(m);
    for (int i = 0; i < 16; ++i) {
        m.palette.red[i] = kit_default_palette[i][0];
        m.palette.green[i] = kit_default_palette[i][1];
        m.palette.blue[i] = kit_default_palette[i][2];
    }
    machine_gfx_show_palette(m, m.palette);
}

void machine_gfx_end(Machine& m) {
    m.gfx_on = false;
    std::memset(m.gfx, 0, sizeof m.gfx);
    screen_mark_all(m);
}

void machine_gfx_show_palette(Machine& m, const DisplayPalette& palette) {
    m.palette = palette;
    screen_mark_all(m);
    for (int i = 0; i < 16; ++i) {
        machine_out8(m, PORT_PALETTE_INDEX, static_cast<uint8_t>(i));
        machine_out8(m, PORT_PALETTE_GREEN, palette.green[i]);
        machine_out8(m, PORT_PALETTE_RED, palette.red[i]);
        machine_out8(m, PORT_PALETTE_BLUE, palette.blue[i]);
    }
}

int machine_dos_open(Machine& m, const char* path, uint16_t* handle) {
    int result = dosfs_open(*m.dos, path, handle);
    if (m.observer.file_open) {
        m.observer.file_open(m.observer.ctx, path, dosfs_host_path_of(*m.dos, path), result,
                             result == DOS_OK ? *handle : 0);
    }
    return result;
}

int machine_dos_seek(Machine& m, uint16_t handle, int32_t offset, int whence, uint32_t* position) {
    if (m.observer.file_seek_end && whence == 2) m.observer.file_seek_end(m.observer.ctx, handle);
    return dosfs_seek(*m.dos, handle, offset, whence, position);
}

int machine_dos_close(Machine& m, uint16_t handle) {
    if (m.observer.file_close) m.observer.file_close(m.observer.ctx, handle);
    return dosfs_close(*m.dos, handle);
}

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

void* machine_far_alloc(Machine& m, uint32_t size) {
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

void machine_far_free(Machine& m, void* block) {
    if (!block) return;
    auto* header = static_cast<FarHeader*>(block) - 1;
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
