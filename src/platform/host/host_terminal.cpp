// Placeholder terminal until the ncursesw renderer lands.
#include "platform/host/host_terminal.h"

#include <unistd.h>

namespace {
bool g_taken = false;
}

bool terminal_take() { g_taken = true; return true; }
void terminal_give_back() { g_taken = false; }
bool terminal_taken() { return g_taken; }
void terminal_render(Machine&) {}
uint32_t terminal_read_key(int timeout_ms) {
    if (timeout_ms > 0) usleep(static_cast<useconds_t>(timeout_ms) * 1000);
    return 0;
}
void terminal_write_stream(const char* bytes, size_t length) {
    ssize_t r = write(1, bytes, length);
    (void)r;
}
