#include "screen/play_refresh.h"

#include "screen/play_screen.h"
#include "screen/track_list.h"
#include "song/playback_state.h"

ShownValues shown_values = {
    0,
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    0,
    0,
    4,
    4,
};

void shown_values_reset() {
    shown_values.shown_tempo = 0;
    for (uint8_t& c : shown_values.shown_channel) c = 0xFF;
    shown_values.shown_key_sf = 0;
    shown_values.shown_key_mi = 0;
    shown_values.shown_beat_numerator = 4;
    shown_values.shown_beat_denominator = 4;
}

void refresh_tempo() {
    const uint16_t v = song_is_smf == 1 ? smf_info.tempo_bpm.load(std::memory_order_relaxed)
                                       : playback.current_tempo.load(std::memory_order_relaxed);
    if (v == shown_values.shown_tempo) return;
    show_tempo();
    shown_values.shown_tempo = v;
}

void refresh_channels() {
    if (screen_state.command_page != 0 || screen_state.selected_list != 0) return;
    const int first = TRACK_LIST_ROWS * screen_state.track_page;
    int n = TRACK_LIST_ROWS;
    if (song_is_smf == 1 && smf_header.track_count <= TRACK_LIST_ROWS) n = smf_header.track_count;
    // A Recomposer 3 song may hold fewer tracks than its pages list.
    const int last = song_is_smf == 0 && rcp_header.form == RCP_FORM_3 ? rcp_header.rcp_track_count : RCP_MAX_TRACKS;
    for (int t = first; t < first + n && t < last; ++t) {
        const uint8_t channel = track_current_channel(t);
        if (channel == shown_values.shown_channel[t]) continue;
        show_track_channel(t);
        shown_values.shown_channel[t] = channel;
    }
}

void refresh_key() {
    const auto sf = static_cast<uint8_t>(smf_info.key_sf.load(std::memory_order_relaxed));
    if (sf != shown_values.shown_key_sf) {
        show_key();
        shown_values.shown_key_sf = sf;
    }
    const uint8_t mi = smf_info.key_mi.load(std::memory_order_relaxed);
    if (mi != shown_values.shown_key_mi) {
        show_key();
        shown_values.shown_key_mi = mi;
    }
}

void refresh_beat() {
    const uint8_t numerator = smf_info.beat_numerator.load(std::memory_order_relaxed);
    if (numerator != shown_values.shown_beat_numerator) {
        show_beat();
        shown_values.shown_beat_numerator = numerator;
    }
    const uint8_t denominator = smf_info.beat_denominator.load(std::memory_order_relaxed);
    if (denominator != shown_values.shown_beat_denominator) {
        show_beat();
        shown_values.shown_beat_denominator = denominator;
    }
}

void note_values_shown() {
    if (song_is_smf == 1) {
        shown_values.shown_tempo = smf_info.tempo_bpm.load(std::memory_order_relaxed);
        shown_values.shown_key_sf = static_cast<uint8_t>(smf_info.key_sf.load(std::memory_order_relaxed));
        shown_values.shown_key_mi = smf_info.key_mi.load(std::memory_order_relaxed);
        shown_values.shown_beat_numerator = smf_info.beat_numerator.load(std::memory_order_relaxed);
        shown_values.shown_beat_denominator = smf_info.beat_denominator.load(std::memory_order_relaxed);
    } else {
        shown_values.shown_tempo = playback.current_tempo.load(std::memory_order_relaxed);
    }
}

void forget_shown_channels(int first, int count) {
    for (int t = first; t < first + count; ++t) {
        if (t >= 0 && t < RCP_MAX_TRACKS) shown_values.shown_channel[t] = SHOWN_CHANNEL_STALE;
    }
}
