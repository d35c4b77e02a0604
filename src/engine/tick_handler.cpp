// The parts of the timer shared by both tick handlers that reach beyond the
// timer itself: the queue drain at the end of a tick and the vector 08h.
#include "engine/rcp_tick.h"
#include "engine/smf_engine.h"
#include "engine/timer.h"
#include "midi_out/midi_out.h"
#include "platform/platform.h"
#include "song/playback_state.h"
#include "song/song.h"

void tick_handler_end() {
    // A tick that interrupted a running drain leaves its bytes to that drain.
    if (playback.drain_busy.load(std::memory_order_relaxed) == 1) return;
    playback.drain_busy.store(1, std::memory_order_relaxed);
    enable_interrupts();
    midi_drain_queues();
    disable_interrupts();
    playback.drain_busy.store(0, std::memory_order_relaxed);
}

void install_tick_handler() {
    disable_interrupts();
    playback.saved_timer_vector = get_vector(VECTOR_TIMER);
    set_vector(VECTOR_TIMER, song_is_smf == 1 ? smf_tick : rcp_tick);
    enable_interrupts();
}

void restore_tick_handler() {
    disable_interrupts();
    set_vector(VECTOR_TIMER, playback.saved_timer_vector);
    enable_interrupts();
}
