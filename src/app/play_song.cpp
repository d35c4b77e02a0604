#include "app/play_song.h"

#include "app/play_refresh.h"
#include "app/settings.h"
#include "engine/playback_state.h"
#include "engine/rcp_tick.h"
#include "engine/smf_engine.h"
#include "engine/timer.h"
#include "midi_out/midi_reset.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "screen/play_screen.h"
#include "screen/track_list.h"
#include "song/song.h"

namespace {

constexpr uint8_t CHAR_ESC = 0x1B;
constexpr uint8_t CHAR_SPACE = 0x20;
constexpr uint8_t SCAN_HOME_CLR = 0x3E;
constexpr uint8_t SCAN_T = 0x14;
constexpr uint16_t RESET_GAP_MS = 100;

bool stop_by_esc(uint16_t) {
    settings.stopped_by_esc = 1;
    return true;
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
    return song_is_smf == 0 && rcp_header.track_count_byte == 36 && screen_state.command_page == 0;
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
    {0, CHAR_ESC, CHAR_ESC, nullptr, stop_by_esc},
    {0, CHAR_SPACE, CHAR_SPACE, nullptr, stop},
    {1, SCAN_HOME_CLR, SCAN_HOME_CLR, nullptr, toggle_pause},
    {1, SCAN_T, SCAN_T, track_page_can_flip, flip_track_page},
};
const int play_key_row_count = sizeof play_key_rows / sizeof play_key_rows[0];

bool play_key(uint16_t key) {
    const uint8_t character = static_cast<uint8_t>(key & 0xFF);
    const uint8_t scan = static_cast<uint8_t>(key >> 8);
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
    draw_play_screen(path);
    install_tick_handler();
    delay_ms(RESET_GAP_MS);
    if (settings.send_reset == 1) send_module_resets();

    start_engine();
    settings.paused = 0;
    unmask_timer_irq();

    for (;;) {
        const uint16_t key = key_bios(5);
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
