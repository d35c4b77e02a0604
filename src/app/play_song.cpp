#include "app/play_song.h"

#include "app/exit.h"
#include "app/user_command.h"
#include "engine/rcp_tick.h"
#include "engine/smf_engine.h"
#include "engine/timer.h"
#include "filer/filer.h"
#include "filer/selected_files.h"
#include "midi_out/midi_reset.h"
#include "midi_out/player_settings.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "screen/command_list.h"
#include "screen/play_refresh.h"
#include "screen/play_screen.h"
#include "screen/track_list.h"
#include "song/playback_state.h"
#include "song/song.h"
#include "transfer/cm6.h"
#include "transfer/control_file.h"
#include "transfer/gsd.h"
#include "transfer/keys.h"

const char no_song_path[] = "";
const char* g_song_path = no_song_path;

namespace {

constexpr uint16_t RESET_GAP_MS = 100;

bool list_shown() { return screen_state.command_page != 0; }
bool list_hidden() { return screen_state.command_page == 0; }

// The selected-file list from its first name; its result says whether the
// whole list fitted.
void open_selected_files() {
    screen_state.selected_list = show_selected_files(1, g_song_path) == 0 ? 1 : 2;
}

// HELP with the command list shown: the panel is cleared, then what the list
// covered comes back (the track list, or the selected-file list).
void close_command_list() {
    screen_state.command_page = 0;
    clear_side_panel();
    if (screen_state.selected_list == 0) {
        redraw_track_list();
    } else {
        open_selected_files();
    }
}

void close_selected_files() {
    screen_state.selected_list = 0;
    clear_side_panel();
    redraw_track_list();
}

bool esc_stops() { return list_hidden() && screen_state.selected_list == 0; }
bool esc_closes_selected_files() { return list_hidden() && screen_state.selected_list != 0; }

bool stop_by_esc(uint16_t) {
    settings.stopped_by_esc = 1;
    return true;
}

// ESC with the command list shown: the selected-file list is drawn over it
// when it was open, else the panel is cleared and the track list drawn.
bool esc_closes_command_list(uint16_t) {
    screen_state.command_page = 0;
    if (screen_state.selected_list != 0) {
        open_selected_files();
    } else {
        clear_side_panel();
        redraw_track_list();
    }
    return false;
}

bool esc_closes_selected(uint16_t) {
    close_selected_files();
    return false;
}

bool filer_running() { return settings.filer_mode == 1; }

bool repeat_on(uint16_t) {
    settings.filer_repeat = 1;
    show_status_line();
    return false;
}

bool repeat_off(uint16_t) {
    settings.filer_repeat = 0;
    show_status_line();
    return false;
}

bool shell(uint16_t) {
    run_command_shell(g_song_path);
    return false;
}

bool help_closes_list(uint16_t) {
    close_command_list();
    return false;
}

bool help_opens_list(uint16_t) {
    show_command_page(COMMAND_PAGE_PLAIN, 0, screen_state.command_selected);
    screen_state.command_page = 1;
    return false;
}

bool f_opens_selected() {
    return filer_running() && list_hidden() && screen_state.selected_list != 2;
}
bool f_closes_selected() {
    return filer_running() && list_hidden() && screen_state.selected_list == 2;
}

bool show_selected(uint16_t) {
    open_selected_files();
    return false;
}

bool function_key(uint16_t key) {
    const int scan = key_scan(key);
    if (scan >= SCAN_CTRL_F1) {
        run_user_command(COMMAND_KIND_CTRL, scan - SCAN_CTRL_F1, g_song_path);
    } else if (scan >= SCAN_SHIFT_F1) {
        run_user_command(COMMAND_KIND_SHIFT, scan - SCAN_SHIFT_F1, g_song_path);
    } else {
        run_user_command(COMMAND_KIND_PLAIN, scan - SCAN_F1, g_song_path);
    }
    return false;
}

bool run_highlighted(uint16_t) {
    run_user_command(screen_state.command_page, screen_state.command_selected, g_song_path);
    return false;
}

bool highlight_up(uint16_t) {
    step_command_highlight(screen_state.command_page, screen_state.command_selected, COMMAND_UP);
    return false;
}

bool highlight_down(uint16_t) {
    step_command_highlight(screen_state.command_page, screen_state.command_selected, COMMAND_DOWN);
    return false;
}

bool next_page(uint16_t) {
    turn_command_page(screen_state.command_page, screen_state.command_selected, COMMAND_DOWN);
    return false;
}

bool previous_page(uint16_t) {
    turn_command_page(screen_state.command_page, screen_state.command_selected, COMMAND_UP);
    return false;
}

bool stop(uint16_t) { return true; }

// HOME CLR pauses (the timer interrupt masked, every note silenced) and, a
// second time, goes on from the same tick.
bool toggle_pause(uint16_t) {
    if (settings.paused == 0) {
        mask_timer_irq();
        midi_sound_off();
        settings.paused = 1;
    } else {
        unmask_timer_irq();
        settings.paused = 0;
    }
    return false;
}

// T flips the track page of a 36-track Recomposer song while the command
// list is hidden.
bool track_page_can_flip() {
    return song_is_smf == 0 && rcp_track_list_has_two_pages() && screen_state.command_page == 0;
}

bool flip_track_page(uint16_t) {
    screen_state.track_page = screen_state.track_page == 0 ? 1 : 0;
    draw_rcp_track_list(screen_state.track_page);
    return false;
}

// The values the tick handler changed since they were last drawn.
void refresh_play_screen() {
    refresh_tempo();
    refresh_channels();
    if (song_is_smf == 1) {
        refresh_key();
        refresh_beat();
    }
}

bool song_finished() {
    return playback.finished_tracks.load(std::memory_order_relaxed) == song_track_count();
}

// Module reset before the song: GM, MT-32 style and GS, 100 ms apart.
void send_module_resets() {
    send_gm_on();
    delay_ms(RESET_GAP_MS);
    send_mt32_reset();
    delay_ms(RESET_GAP_MS);
    send_gs_reset();
    delay_ms(RESET_GAP_MS);
}

// Engine preparation and the timer at the song's start tempo.
void start_engine() {
    if (song_is_smf == 1) {
        smf_assign_ports();
        smf_reset_playback();
        smf_read_first_deltas();
        disable_interrupts();
        set_smf_tempo(smf_tempo_us);
        enable_interrupts();
    } else {
        rcp_prepare_playback();
        disable_interrupts();
        set_rcp_tempo(64);
        enable_interrupts();
    }
}

}  // namespace

const PlayKeyRow play_key_rows[] = {
    {0, CHAR_ESC, CHAR_ESC, esc_stops, stop_by_esc},
    {0, CHAR_ESC, CHAR_ESC, list_shown, esc_closes_command_list},
    {0, CHAR_ESC, CHAR_ESC, esc_closes_selected_files, esc_closes_selected},
    {0, CHAR_SPACE, CHAR_SPACE, nullptr, stop},
    {1, SCAN_HOME_CLR, SCAN_HOME_CLR, nullptr, toggle_pause},
    {1, SCAN_INS, SCAN_INS, filer_running, repeat_on},
    {1, SCAN_DEL, SCAN_DEL, filer_running, repeat_off},
    {0, CHAR_SHELL_KEY, CHAR_SHELL_KEY, nullptr, shell},
    {1, SCAN_T, SCAN_T, track_page_can_flip, flip_track_page},
    {1, SCAN_HELP, SCAN_HELP, list_shown, help_closes_list},
    {1, SCAN_HELP, SCAN_HELP, list_hidden, help_opens_list},
    {1, SCAN_F, SCAN_F, f_opens_selected, show_selected},
    {1, SCAN_F, SCAN_F, f_closes_selected, esc_closes_selected},
    {1, SCAN_F1, SCAN_F10, nullptr, function_key},
    {1, SCAN_SHIFT_F1, SCAN_SHIFT_F10, nullptr, function_key},
    {1, SCAN_CTRL_F1, SCAN_CTRL_F10, nullptr, function_key},
    {0, CHAR_RETURN, CHAR_RETURN, list_shown, run_highlighted},
    {1, SCAN_UP, SCAN_UP, list_shown, highlight_up},
    {1, SCAN_DOWN, SCAN_DOWN, list_shown, highlight_down},
    {1, SCAN_ROLL_UP, SCAN_ROLL_UP, list_shown, next_page},
    {1, SCAN_ROLL_DOWN, SCAN_ROLL_DOWN, list_shown, previous_page},
};
const int play_key_row_count = sizeof play_key_rows / sizeof play_key_rows[0];

bool play_key(uint16_t key) {
    const uint8_t character = key_char(key);
    const uint8_t scan = key_scan(key);
    // One key acts once: the first row that matches it and whose condition
    // holds, so a row cannot undo what the row before it just did.
    for (int i = 0; i < play_key_row_count; ++i) {
        const PlayKeyRow& row = play_key_rows[i];
        const uint8_t code = row.by_scan ? scan : character;
        if (code < row.first || code > row.last) continue;
        if (row.condition && !row.condition()) continue;
        return row.action(key);
    }
    return false;
}

int play_song(const char* path) {
    if (int r = load_song(path); r != SONG_OK) return song_load_failure_code(r);

    clear_smf_info();
    scan_smf_text();
    if (song_is_smf == 1) {
        // The track list is drawn before play and must show no channel yet.
        smf_assign_ports();
        smf_reset_playback();
    }
    g_song_path = path;
    draw_play_screen(path);
    // A user command or the shell draws the whole screen again when it returns.
    user_command_redraw = draw_play_screen;
    install_tick_handler();
    delay_ms(RESET_GAP_MS);
    if (settings.send_reset == 1) send_module_resets();
    if (song_is_smf == 0) {
        // The set-up files the song names: GS first, then MT-32. ESC or
        // SPACE during a transfer ends the song before it plays.
        for (int (*send)(const char*) : {send_gsd_file, send_cm6_file}) {
            int r = send(path);
            if (r == TRANSFER_ESC || r == TRANSFER_SPACE) {
                restore_tick_handler();
                release_song();
                return r == TRANSFER_ESC ? PLAY_ESC : PLAY_ENDED;
            }
        }
    }

    start_engine();
    settings.paused = 0;
    unmask_timer_irq();

    for (;;) {
        const uint16_t key = key_bios(KEY_BIOS_POLL);
        if (key != 0 && play_key(key)) break;
        if (song_finished()) break;
        refresh_play_screen();
    }

    mask_timer_irq();
    midi_sound_off();
    restore_tick_handler();
    release_song();
    return settings.stopped_by_esc == 1 ? PLAY_ESC : PLAY_ENDED;
}

FilerSongResult play_song_from_filer(const char* path) {
    int r = play_song(path);
    if (r == PLAY_ESC) return FILER_SONG_ESC;
    if (r == PLAY_READ || r == PLAY_MEMORY) {
        free_play_list();
        exit_program(r);
    }
    return r == PLAY_ENDED ? FILER_SONG_PLAYED : FILER_SONG_SKIPPED;
}
