#include "host/terminal/plain_lines.h"

namespace {

constexpr int COLUMNS = 80;

}  // namespace

std::string plain_lines_place(PlainLines& s, int column, int row, const char* bytes, size_t length) {
    std::string before;
    const bool same_line = s.open && row == s.row && column >= s.column;
    if (s.open && !same_line) before = "\n";
    // Out to the piece's column: from the last piece's end, or from the
    // left edge on a new line.
    const int from = same_line ? s.column : 0;
    if (column > from) before.append(static_cast<size_t>(column - from), ' ');
    // Shift-JIS takes a column a byte (a two-byte character is two columns wide).
    int r = row;
    int c = column;
    bool open = same_line || column > 0;
    for (size_t i = 0; i < length; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == '\n') {
            ++r;
            open = false;
        } else if (b == '\r') {
            c = 0;
        } else if (b == '\b') {
            if (c > 0) --c;
        } else if (b == '\t') {
            c = (c / 8 + 1) * 8;
            open = true;
        } else if (b >= 0x20) {
            ++c;
            open = true;
        }
        if (c >= COLUMNS) {
            c -= COLUMNS;
            ++r;
        }
    }
    s.open = open;
    s.row = r;
    s.column = c;
    return before;
}

std::string plain_lines_end(PlainLines& s) {
    if (!s.open) return "";
    s.open = false;
    return "\n";
}
