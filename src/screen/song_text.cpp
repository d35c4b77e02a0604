#include "screen/song_text.h"

#include <cstdint>

#include "config/shift_jis.h"
#include "platform/console.h"

namespace {

// Substitute shown in place of a control byte: ESC would start an escape
// sequence (ESC [>1l gives the function row back), CR, LF, BS and TAB would
// move the cursor and BEL would ring, all in the middle of a panel.
constexpr char CONTROL_SUBSTITUTE = '.';

bool is_trail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
bool is_control(uint8_t b) { return b < 0x20 || b == 0x7F; }

}  // namespace

void con_put_song_text(const char* text, int max_bytes) {
    char buffer[512];
    if (max_bytes > static_cast<int>(sizeof buffer) - 1) max_bytes = static_cast<int>(sizeof buffer) - 1;
    int n = 0;
    while (n < max_bytes && text[n] != 0) ++n;

    int out = 0;
    for (int i = 0; i < n; ++i) {
        const auto b = static_cast<uint8_t>(text[i]);
        if (is_sjis_lead(b) && i + 1 < n && is_trail(static_cast<uint8_t>(text[i + 1]))) {
            buffer[out++] = text[i];
            buffer[out++] = text[++i];
        } else if (is_sjis_lead(b) && i + 1 == n) {
            // Its second byte lies past the field: the console would wait for
            // it and the cell would stay unwritten.
            buffer[out++] = ' ';
        } else {
            buffer[out++] = is_control(b) ? CONTROL_SUBSTITUTE : text[i];
        }
    }
    buffer[out] = 0;
    con_puts(buffer);
}
