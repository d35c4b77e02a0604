// What the two engine fuzz targets share: the set-up byte's interfaces and
// options, and playing the loaded song for a bounded number of timer
// interrupts with the state checked after each.
//
// Set-up byte: bit 1 is "-B", bit 2 plays through both S-MPU ports instead
// of the MPU-PC98, bit 3 marks a child process as running (the song
// restarts at its end); bit 0 is the target's own.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "app/settings.h"
#include "engine/timer.h"
#include "midi_out/midi_open.h"
#include "midi_out/midi_out.h"
#include "platform/platform.h"
#include "sim/sim_machine.h"
#include "song/playback_state.h"
#include "song_fuzz_file.h"

namespace engine_fuzz {

inline int interrupts = 0;
inline int interrupt_limit = 0;
inline void (*tick)() = nullptr;

// A song can ask for ticks only microseconds apart, faster than the output
// drains: interrupts then nest over the drain. The last allowed interrupt
// masks the timer so that the drain under it can finish.
inline void counted_tick() {
    if (++interrupts >= interrupt_limit) mask_timer_irq();
    tick();
}

// Resets the player and opens the interfaces the set-up byte names; the
// heap in use afterwards, which the song's blocks must give back.
inline uint64_t open_interfaces(uint8_t setup) {
    SimMachine& m = sim();
    m.heap_limit = 0;
    settings_reset();
    midi_out_reset();
    m.bus.midi_setup.smpu.present = true;
    if (setup & 2) parse_option("-B");
    if (setup & 4) {
        parse_option("-SMPUA");
        parse_option("-SMPUB");
    } else {
        parse_option("-MPU");
        m.bus.midi_setup.smpu.present = false;
    }
    if (midi_open_interfaces() != 0) std::abort();
    return m.heap_used;
}

// Plays the prepared song with handler as the tick until its tracks have
// ended or the interrupts run out, checking after every interrupt; start
// programs the timer's first count.
inline void play(uint8_t setup, void (*handler)(), void (*start)(), int tracks, void (*check)()) {
    SimMachine& m = sim();
    playback.child_running = (setup & 8) ? 1 : 0;
    playback.drain_busy = 0;
    check();
    install_tick_handler();
    tick = handler;
    set_vector(VECTOR_TIMER, counted_tick);
    disable_interrupts();
    start();
    enable_interrupts();
    interrupts = 0;
    // A restarting song can end a track stuck in a loop that takes no time
    // in every tick, so it gets fewer interrupts.
    interrupt_limit = playback.child_running ? 40 : 3000;
    unmask_timer_irq();
    while (interrupts < interrupt_limit && playback.finished_tracks.load() != tracks) {
        int before = interrupts;
        m.run_until(m.now() + 30 * TIME_UNITS_PER_MS);
        if (interrupts != before) check();
    }
    mask_timer_irq();
    restore_tick_handler();
    playback.child_running = 0;
}

}  // namespace engine_fuzz
