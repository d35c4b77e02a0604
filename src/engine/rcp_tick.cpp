#include "engine/rcp_tick.h"

#include "engine/playback_state.h"
#include "engine/timer.h"
#include "song/song.h"

// Stubs until the Recomposer engine exists: the song counts as played to
// its end at once, and each interrupt does only the common entry and exit.
void rcp_prepare_playback() {
    playback.last_status.store(0, std::memory_order_relaxed);
    playback.tick_divider.store(0, std::memory_order_relaxed);
    playback.tick_phase.store(0, std::memory_order_relaxed);
    playback.current_tempo.store(rcp_header.tempo, std::memory_order_relaxed);
    playback.finished_tracks.store(rcp_header.rcp_track_count, std::memory_order_relaxed);
}

void rcp_tick() {
    if (!tick_handler_begin()) return;
    tick_handler_end();
}
