#include "screen/play_screen.h"

#include <cstdio>
#include <cstring>

#include "config/shift_jis.h"
#include "engine/rcp_tick.h"
#include "engine/smf_engine.h"
#include "midi_out/player_settings.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "screen/play_refresh.h"
#include "screen/song_text.h"
#include "screen/track_list.h"
#include "song/playback_state.h"
#include "song/song.h"

ScreenState screen_state{};

namespace {

constexpr int VALUE_COLUMN = 12;
constexpr int MEMO_LINES = 12;
constexpr int MEMO_LINE_BYTES = 28;
constexpr int RCP_TITLE_BYTES = 64;
// A Recomposer 3 song's longer title and memo lines, as far as their boxes
// hold them: the title box ends at column 80, the memo box at column 29.
constexpr int RCP3_TITLE_SHOWN = 72;
constexpr int RCP3_MEMO_SHOWN = 29;
// Columns a Recomposer 3 song's 16-bit timebase and tempo may take.
constexpr int RCP3_VALUE_COLUMNS = 5;
constexpr int BASE_NAME_BYTES = 8;
constexpr int EXTENSION_BYTES = 4;  // the dot and three letters
constexpr int BEAT_COLUMNS = 7;     // "255/255"

// Graphics boxes behind the text, in drawing order (inclusive pixels).
struct Box {
    uint8_t colour;
    int x1, y1, x2, y2;
};
constexpr Box boxes[] = {
    {1, 0, 0, 639, 15},      // row 1
    {2, 0, 16, 40, 31},      // "TITLE" label
    {3, 41, 16, 639, 31},    // song title
    {2, 15, 64, 80, 143},    // labels of rows 5-9
    {4, 81, 64, 111, 143},   // their values
    {2, 0, 160, 231, 175},   // "MEMO" bar
    {4, 0, 176, 231, 367},   // memo lines
    {2, 240, 64, 639, 79},   // track-list heading
    {2, 240, 80, 255, 367},  // track numbers
    {4, 256, 80, 639, 367},  // track lines
    {5, 0, 368, 63, 399},    // "FILENAME" and "FILETYPE" labels
    {3, 64, 368, 167, 399},  // file name and type
    {6, 424, 368, 639, 399}, // status area
};

// Key names of the Recomposer key byte 0-31: major with 0-7 sharps, major
// with 0-7 flats, then the same for minor.
const char* const rcp_key_names[32] = {
    "  C", "  G", "  D", "  A", "  E", "  B", " F#", " C#",
    "  C", "  F", " Bb", " Eb", " Ab", " Db", " Gb", " Cb",
    " Am", " Em", " Bm", "F#m", "C#m", "G#m", "D#m", "A#m",
    " Am", " Dm", " Gm", " Cm", " Fm", "Bbm", "Ebm", "Abm",
};

// Key names of an SMF key signature, sf = -7 ... 7 at index sf + 7.
const char* const smf_major_names[15] = {
    " Cb", " Gb", " Db", " Ab", " Eb", " Bb", "  F", "  C",
    "  G", "  D", "  A", "  E", "  B", " F#", " C#",
};
const char* const smf_minor_names[15] = {
    "Abm", "Ebm", "Bbm", " Fm", " Cm", " Gm", " Dm", " Am",
    " Em", " Bm", "F#m", "C#m", "G#m", "D#m", "A#m",
};

struct InterfaceText {
    const char* port_a;
    const char* port_b;
};
// Indexed by MidiInterface; the serial line's port B in 32-channel mode is
// the same line, so nothing is added for it.
constexpr InterfaceText interface_texts[] = {
    {"I/F : MPU-98", " & MPU-98"},
    {"I/F : RS232C", " & RS232C"},
    {"I/F : SB16", " & SB16"},
    {"I/F : S-MPU A", " & S-MPU A"},
    {"I/F : S-MPU B", " & S-MPU B"},
    {"I/F : RS232C 32CH", ""},
};

void put_at(int column, int row, const char* text) {
    con_goto(column, row);
    con_puts(text);
}

// The base name (at (10, 24)) and the extension with its dot (at (18, 24))
// of the last element of a DOS path. The scan steps over double-byte
// characters, whose second byte may be a backslash.
void draw_file_name(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (is_sjis_lead(static_cast<uint8_t>(*p)) && p[1] != 0) {
            ++p;
            continue;
        }
        if (*p == '\\' || *p == ':' || *p == '/') name = p + 1;
    }
    const char* dot = nullptr;
    for (const char* p = name; *p; ++p) {
        if (is_sjis_lead(static_cast<uint8_t>(*p)) && p[1] != 0) {
            ++p;
            continue;
        }
        if (*p == '.') dot = p;
    }
    const int base_bytes = dot ? static_cast<int>(dot - name) : static_cast<int>(std::strlen(name));
    con_goto(10, 24);
    con_put_song_text(name, base_bytes < BASE_NAME_BYTES ? base_bytes : BASE_NAME_BYTES);
    if (dot) {
        con_goto(18, 24);
        con_put_song_text(dot, EXTENSION_BYTES);
    }
}

void draw_labels() {
    con_attr(1);
    con_goto(2, 1);
    // "razevuzo98 & SMF MIDI Player  Ｑｕｅｌｐ Ver.0.83", three blanks, credit
    con_puts("razevuzo98 & SMF MIDI Player  \x82\x70\x82\x95\x82\x85\x82\x8C\x82\x90 Ver.0.83"
             "   by the QUELP authors");

    con_attr(0);
    put_at(1, 2, "TITLE");
    put_at(3, 5, "TIMEBASE                    TR CH  K#  ST               COMMENT");
    put_at(3, 6, "TEMPO");
    put_at(3, 7, "PLAYBIAS");
    put_at(3, 8, "KEY");
    put_at(3, 9, "BEAT");
    put_at(13, 11, "MEMO");
    put_at(1, 24, "FILENAME");
    put_at(1, 25, "FILETYPE");
}

// A value of the song panel at the cursor, right-aligned in three columns;
// a Recomposer 3 song's may be wider and is followed by blanks to five
// columns, so a shorter value after a longer one leaves no digit behind.
void show_value(unsigned value) {
    if (song_is_smf == 0 && rcp_header.form == RCP_FORM_3) {
        char text[8];
        std::snprintf(text, sizeof text, "%3u", value);
        con_printf("%-*s", RCP3_VALUE_COLUMNS, text);
    } else {
        con_printf("%3d", static_cast<int>(value));
    }
}

}  // namespace

uint8_t track_current_channel(int t) {
    if (t < 0) return 0xFF;
    if (song_is_smf == 1) {
        if (t >= SMF_MAX_TRACKS) return 0xFF;
        return smf_cursor[t].channel.load(std::memory_order_relaxed);
    }
    if (t >= RCP_MAX_TRACKS) return 0xFF;
    return rcp_track_state[t].channel;
}

void draw_play_screen(const char* path) {
    screen_state.track_page = 0;
    screen_state.command_page = 0;
    screen_state.selected_list = 0;

    con_window(1, 1, TEXT_COLUMNS, TEXT_ROWS);
    con_clear();
    gfx_clear();
    for (const Box& b : boxes) gfx_fill_box(b.colour, b.x1, b.y1, b.x2, b.y2);

    draw_labels();
    con_goto(8, 2);
    if (song_is_smf == 1) {
        con_put_song_text(smf_info.title, SMF_TITLE_BYTES);
    } else if (rcp_header.form == RCP_FORM_3) {
        con_put_song_text(rcp_header.title, RCP3_TITLE_SHOWN);
    } else {
        con_put_song_text(rcp_header.title, RCP_TITLE_BYTES);
    }

    if (song_is_smf == 1) {
        draw_smf_track_list();
    } else {
        draw_rcp_track_list(0);
    }

    note_values_shown();
    con_attr(7);
    con_goto(VALUE_COLUMN, 5);
    show_value(song_is_smf == 1 ? smf_header.division : rcp_header.timebase);
    show_tempo();
    con_goto(VALUE_COLUMN, 7);
    if (song_is_smf == 1) {
        con_puts("---");
    } else {
        con_printf("%3d", rcp_header.play_bias);
    }
    show_key();
    show_beat();

    if (song_is_smf == 0) {
        for (int i = 0; i < MEMO_LINES; ++i) {
            con_goto(1, 12 + i);
            if (rcp_header.form == RCP_FORM_3) {
                con_put_song_text(rcp_header.memo + i * rcp_memo_line_bytes(), RCP3_MEMO_SHOWN);
            } else {
                con_put_song_text(rcp_header.memo + i * MEMO_LINE_BYTES, MEMO_LINE_BYTES);
            }
        }
    }

    con_attr(0);
    draw_file_name(path);
    put_at(10, 25, song_kind_label(song_kind()));

    show_status_line();
    con_attr(7);
}

void show_tempo() {
    const unsigned bpm = song_is_smf == 1 ? smf_info.tempo_bpm.load(std::memory_order_relaxed)
                                          : playback.current_tempo.load(std::memory_order_relaxed);
    con_goto(VALUE_COLUMN, 6);
    show_value(bpm);
}

void show_key() {
    const char* name = nullptr;
    if (song_is_smf == 1) {
        const int sf = smf_info.key_sf.load(std::memory_order_relaxed);
        const uint8_t mi = smf_info.key_mi.load(std::memory_order_relaxed);
        if (sf >= -7 && sf <= 7) name = mi == 0 ? smf_major_names[sf + 7] : smf_minor_names[sf + 7];
    } else if (rcp_header.key < 32) {
        name = rcp_key_names[rcp_header.key];
    }
    // An unknown key leaves the field as it was.
    if (name) put_at(VALUE_COLUMN, 8, name);
}

void show_beat() {
    uint8_t numerator = rcp_header.beat_numerator;
    uint8_t denominator = rcp_header.beat_denominator;
    if (song_is_smf == 1) {
        numerator = smf_info.beat_numerator.load(std::memory_order_relaxed);
        denominator = smf_info.beat_denominator.load(std::memory_order_relaxed);
    }
    // Blanks behind it to the widest beat ("255/255"): a shorter beat after
    // a longer one, 4/4 after 12/8, would otherwise read "4/48".
    char text[BEAT_COLUMNS + 1];
    std::snprintf(text, sizeof text, "%d/%d", numerator, denominator);
    con_goto(VALUE_COLUMN, 9);
    con_printf("%-*s", BEAT_COLUMNS, text);
}

void show_track_channel(int t) {
    const int row = t + TRACK_LIST_TOP_ROW - TRACK_LIST_ROWS * screen_state.track_page;
    if (row < TRACK_LIST_TOP_ROW || row >= TRACK_LIST_TOP_ROW + TRACK_LIST_ROWS) return;
    const uint8_t channel = track_current_channel(t);
    con_goto(TRACK_LIST_CH_COLUMN, row);
    if (channel == 0xFF) {
        con_puts("--");
    } else {
        con_printf("%2d", channel + 1);
    }
}

void show_status_line() {
    struct Option {
        int column;
        const char* text;
        bool on;
    };
    const Option options[] = {
        {54, "-R", settings.repeat_play != 0},
        {59, "-N", settings.send_reset == 0},
        {64, "-B", settings.no_bank_change == 1},
    };
    for (const Option& o : options) {
        con_attr(o.on ? 6 : 0);
        put_at(o.column, 24, o.text);
    }

    con_attr(6);
    if (settings.filer_mode == 1) put_at(69, 24, settings.filer_repeat ? "REPEAT : ON " : "REPEAT : OFF");

    con_goto(54, 25);
    constexpr int known = sizeof interface_texts / sizeof interface_texts[0];
    if (settings.port_a_interface < known) con_puts(interface_texts[settings.port_a_interface].port_a);
    if (settings.dual_port == 2 && settings.port_b_interface < known) {
        con_puts(interface_texts[settings.port_b_interface].port_b);
    }
    con_attr(7);
}
