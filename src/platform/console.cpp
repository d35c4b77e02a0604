// Placeholder console until the full library lands: streams text only.
#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

void con_window(int, int, int, int) {}
void con_goto(int, int) {}
void con_puts(const char* text) { text_stream(text, std::strlen(text)); }
void con_printf(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    con_puts(buffer);
}
void con_putch(uint8_t byte) {
    char c = static_cast<char>(byte);
    text_stream(&c, 1);
}
void con_attr(TextAttribute) {}
void con_clear() {}
void con_insert_line() {}
void con_delete_line() {}
void con_cursor(int) {}
void gfx_clear() {}
void gfx_fill_box(uint8_t, int, int, int, int) {}
uint8_t con_attribute_byte(TextAttribute) { return 0xE1; }
void con_reset() {}
