#include "screen/track_list.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/platform.h"
#include "screen/play_refresh.h"
#include "screen/play_screen.h"
#include "screen/song_text.h"
#include "song/song.h"

namespace {

constexpr int TRACK_NUMBER_COLUMN = 31;
constexpr int COMMENT_COLUMNS = 36;

// K# of a Recomposer key-shift byte: bit 7 set means no shift (0); 0-36 as
// they are; 37-127 are the shifts -91 ... -1 in 7-bit two's complement.
int rcp_key_shift_shown(uint8_t key_shift) {
    if (key_shift & 0x80) return 0;
    if (key_shift <= 36) return key_shift;
    return key_shift - 128;
}

// The comment field from column first: its text, then blanks to its full
// width, so a shorter (zero-padded) comment leaves nothing of the previous
// page. It ends at column 80 whatever its width: an ST of -128 takes four
// columns and would push the last byte onto the next row.
void put_comment_padded(const char* comment, int first) {
    int width = TEXT_COLUMNS + 1 - first;
    if (width > COMMENT_COLUMNS) width = COMMENT_COLUMNS;
    int n = 0;
    while (n < width && comment[n] != 0) ++n;
    con_put_song_text(comment, n);
    for (int i = n; i < width; ++i) con_putch(' ');
}

// A row past a Recomposer 3 song's last track: its fields and comment blank.
constexpr int TRACK_LIST_BLANK_COLUMNS = TEXT_COLUMNS + 1 - TRACK_LIST_CH_COLUMN;

}  // namespace

void draw_track_numbers(int page) {
    for (int i = 0; i < TRACK_LIST_ROWS; ++i) {
        con_goto(TRACK_NUMBER_COLUMN, TRACK_LIST_TOP_ROW + i);
        con_printf("%2d", i + 1 + TRACK_LIST_ROWS * page);
    }
}

void draw_rcp_track_list(int page) {
    if (page != 1) page = 0;
    con_window(1, 1, TEXT_COLUMNS, TEXT_ROWS);
    con_attr(0);
    draw_track_numbers(page);
    con_attr(7);
    const int first = TRACK_LIST_ROWS * page;
    const bool rcp3 = rcp_header.form == RCP_FORM_3;
    for (int i = 0; i < TRACK_LIST_ROWS; ++i) {
        if (rcp3 && first + i >= rcp_header.rcp_track_count) {
            con_goto(TRACK_LIST_CH_COLUMN, TRACK_LIST_TOP_ROW + i);
            con_printf("%-*s", TRACK_LIST_BLANK_COLUMNS, "-- --- ---");
            continue;
        }
        const RcpTrack& track = rcp_header.tracks[first + i];
        const int key = rcp_key_shift_shown(track.key_shift);
        const int step = static_cast<int8_t>(track.step_shift);
        char fields[24];
        if (track.channel == 0xFF) {
            std::snprintf(fields, sizeof fields, "-- %3d %3d ", key, step);
        } else {
            std::snprintf(fields, sizeof fields, "%2d %3d %3d ", (track.channel & 15) + 1, key, step);
        }
        con_goto(TRACK_LIST_CH_COLUMN, TRACK_LIST_TOP_ROW + i);
        con_puts(fields);
        put_comment_padded(track.comment, TRACK_LIST_CH_COLUMN + static_cast<int>(std::strlen(fields)));
    }
    forget_shown_channels(first, TRACK_LIST_ROWS);
}

bool rcp_track_list_has_two_pages() {
    if (rcp_header.form == RCP_FORM_3) return rcp_header.rcp_track_count > TRACK_LIST_ROWS;
    return rcp_header.track_count_byte == 36;
}

void draw_smf_track_list() {
    con_window(1, 1, TEXT_COLUMNS, TEXT_ROWS);
    con_attr(0);
    draw_track_numbers(0);
    con_attr(7);
    for (int i = 0; i < TRACK_LIST_ROWS; ++i) {
        con_goto(TRACK_LIST_CH_COLUMN, TRACK_LIST_TOP_ROW + i);
        if (i >= smf_header.track_count) {
            con_puts("-- --- ---");
            continue;
        }
        const uint8_t channel = track_current_channel(i);
        if (channel == 0xFF) {
            con_puts("-- --- --- ");
        } else {
            con_printf("%2d --- --- ", channel + 1);
        }
        con_put_song_text(smf_info.comment[i], SMF_COMMENT_BYTES);
    }
    forget_shown_channels(0, TRACK_LIST_ROWS);
}

void redraw_track_list() {
    if (song_is_smf == 1) {
        draw_smf_track_list();
    } else {
        draw_rcp_track_list(screen_state.track_page);
    }
}
