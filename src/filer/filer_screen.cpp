// The filer screen: coloured boxes on the graphics plane under the title
// line, the drive line, the headings, the list and the status line.
#include <cstring>

#include "config/shift_jis.h"
#include "filer/filer.h"
#include "midi_out/player_settings.h"
#include "platform/console.h"

namespace {

// "razevuzo98 & SMF MIDI Player  Ｑｕｅｌｐ Ver.0.83", three blanks, the credit.
const char* const title_line =
    "razevuzo98 & SMF MIDI Player  \x82\x70\x82\x95\x82\x85\x82\x8C\x82\x90 Ver.0.83   by the QUELP authors";

constexpr int DIR_COLUMN = 39;  // first column of the path after "DIR:"

struct Box {
    uint8_t colour;
    int x1, y1, x2, y2;
};

const Box frame_boxes[] = {
    {1, 0, 0, 639, 15},      // row 1
    {5, 0, 16, 639, 31},     // row 2, the drive line
    {2, 0, 32, 639, 47},     // row 3, the headings
    {2, 0, 384, 639, 399},   // row 25, the status line
    {2, 0, 48, 7, 383},      // column 1 of the list
    {2, 104, 48, 119, 383},  // columns 14-15 of the list
    {2, 632, 48, 639, 383},  // column 80 of the list
};

// Writes bytes from a file as text: control bytes, which the console would
// obey, show as '.' as on the play screen, and zero bytes (padding in some
// files) as blanks. Neither occurs inside a double-byte character.
void put_file_text(const char* text, int length) {
    for (int i = 0; i < length; i++) {
        auto b = static_cast<uint8_t>(text[i]);
        if (b == 0) b = ' ';
        else if (b < 0x20 || b == 0x7F) b = '.';
        con_putch(b);
    }
}

// Writes s and then blanks up to width columns.
void put_padded(const char* s, int length, int width) {
    put_file_text(s, length);
    for (int i = length; i < width; i++) con_putch(' ');
}

void put_name_field(const char* name) {
    if (std::strcmp(name, "..") == 0) {
        con_puts("..          ");
        return;
    }
    if (std::strcmp(name, ".") == 0) {
        con_puts(".           ");
        return;
    }
    const char* dot = std::strchr(name, '.');
    int base = dot ? static_cast<int>(dot - name) : static_cast<int>(std::strlen(name));
    put_padded(name, base, 8);
    if (dot) put_padded(dot, static_cast<int>(std::strlen(dot)), 4); else put_padded("", 0, 4);
}

}  // namespace

void draw_filer_frame() {
    con_window(1, 1, 80, 25);
    con_clear();
    gfx_clear();
    for (const Box& b : frame_boxes) gfx_fill_box(b.colour, b.x1, b.y1, b.x2, b.y2);
    con_goto(2, 1);
    con_attr(1);
    con_puts(title_line);
    con_attr(0);
    con_goto(3, 3);
    con_puts("FILE NAME");
    con_goto(42, 3);
    con_puts("SONG TITLE");
    draw_drive_line();
    draw_filer_status();
    con_attr(7);
}

void draw_drive_line() {
    con_window(1, 2, 80, 2);
    con_clear();
    con_goto(2, 1);
    con_attr(0);
    con_puts("DRIVE:");
    for (int d = 0; d < filer.drive_count && d < 26; d++) {
        con_attr(d == filer.current_drive ? 7 : 0);
        con_putch(static_cast<uint8_t>('A' + d));
    }
    con_attr(0);
    con_goto(35, 1);
    con_puts("DIR:");
    // A path longer than the row is cut at its last column, never between
    // the two bytes of a character, so the one-row window does not scroll.
    int room = 80 - DIR_COLUMN + 1;
    int n = 0;
    while (filer.current_dir[n] && n < FILER_DIR_SIZE) {
        int width = is_sjis_lead(static_cast<uint8_t>(filer.current_dir[n])) ? 2 : 1;
        if (n + width >= room) break;  // the last column stays empty: no wrap
        n += width;
    }
    put_file_text(filer.current_dir, n);
    con_attr(7);
    con_window(1, FILER_LIST_TOP, 80, FILER_LIST_TOP + FILER_LIST_ROWS - 1);
}

void draw_file_entry(const FilerEntry* entry, int row, bool highlighted) {
    TextAttribute attr = 7;
    if (highlighted) attr = ATTR_REVERSE | 3;
    else if (entry->kind == ENTRY_MARKED) attr = 6;
    else if (entry->kind == ENTRY_DIR) attr = 3;
    con_attr(attr);
    con_goto(2, row + 1);
    put_name_field(entry->name);
    con_goto(16, row + 1);
    if (entry->kind == ENTRY_DIR) put_padded(" < DIR >", 8, FILER_TITLE_SIZE);
    else put_file_text(entry->title, FILER_TITLE_SIZE);
    con_attr(7);
}

void draw_filer_status() {
    con_window(1, 25, 80, 25);
    con_goto(2, 1);
    con_attr(0);
    con_printf("MARK = %3d", filer.marked_count);
    con_puts(settings.filer_repeat ? "       REPEAT MODE: ON " : "       REPEAT MODE: OFF");
    con_attr(7);
    con_window(1, FILER_LIST_TOP, 80, FILER_LIST_TOP + FILER_LIST_ROWS - 1);
    con_goto(1, filer.cursor_row + 1);
}

void draw_list_from(const FilerEntry* top) {
    con_window(1, FILER_LIST_TOP, 80, FILER_LIST_TOP + FILER_LIST_ROWS - 1);
    con_clear();
    int row = 0;
    for (const FilerEntry* e = top; e && row < FILER_LIST_ROWS; e = e->next, row++) {
        draw_file_entry(e, row, row == filer.cursor_row);
    }
    draw_filer_status();
}

void draw_file_page() {
    filer.current_entry = filer_list;
    filer.cursor_row = 0;
    filer.marked_count = 0;
    con_window(1, FILER_LIST_TOP, 80, FILER_LIST_TOP + FILER_LIST_ROWS - 1);
    con_clear();
    if (!filer_list) {
        con_goto(16, 1);
        con_attr(4);
        con_puts("\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1");  // ファイルがありません
        con_attr(7);
        draw_filer_status();
        return;
    }
    draw_list_from(filer_list);
}
