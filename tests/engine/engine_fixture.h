// A sim machine whose MIDI lines are recorded tick by tick while a song
// engine's tick handler runs from the timer interrupt, for the SMF and
// Recomposer engine tests.
#pragma once

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "app/settings.h"
#include "engine/timer.h"
#include "machine_access.h"
#include "midi_out/midi_open.h"
#include "midi_out/midi_out.h"
#include "platform/platform.h"
#include "sim_fixture.h"
#include "song/playback_state.h"
#include "song/song.h"
#include "song_writer.h"

// Bytes of one line sent in one tick, in order.
struct TickBytes {
    int tick;
    MidiLine line;
    Bytes bytes;
    bool operator==(const TickBytes&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const TickBytes& t) {
    os << "{tick " << t.tick << " line " << int(t.line) << ":";
    for (uint8_t b : t.bytes) os << ' ' << std::hex << int(b) << std::dec;
    return os << '}';
}

// What the lines carried, tick by tick.
using Sent = std::vector<TickBytes>;

class EngineTest : public SimTest {
protected:
    // tick is the engine's handler, run once per timer interrupt.
    explicit EngineTest(void (*tick)()) : engine_tick(tick) {}

    void SetUp() override {
        SimTest::SetUp();
        self = this;
        settings_reset();
        midi_out_reset();
        set_midi_tap(m, MidiTap{this, &EngineTest::tap});
    }

    // Chooses the interfaces as the command line would and opens them. The
    // S-MPU answers at the MPU-PC98's ports, so it is taken out for "-MPU".
    void open_interfaces(std::initializer_list<const char*> options) {
        for (const char* o : options) {
            ASSERT_EQ(parse_option(o), 0) << o;
            if (std::string(o) == "-MPU") fit_card(m, MidiCard::Smpu, false);
        }
        ASSERT_EQ(midi_open_interfaces(), 0);
        sent.clear();
    }

    // Puts the counting handler on the timer, as the play loop puts the
    // engine's; the tempo is set between the two so that the first interrupt
    // comes one tick later. Unmasks the timer with the count at 0.
    void start_timer(void (*set_tempo)()) {
        start_finished = playback.finished_tracks.load();
        install_tick_handler();
        set_vector(VECTOR_TIMER, counted_tick);
        disable_interrupts();
        set_tempo();
        enable_interrupts();
        ticks = 0;
        tick_times.clear();
        unmask_timer_irq();
    }
    // Runs until track_count tracks have ended or max_ticks ticks have run,
    // then takes the handler off the timer.
    void run_until_finished(const uint8_t& track_count, int max_ticks) {
        while (playback.finished_tracks.load() != track_count && ticks < max_ticks) {
            m.run_until(m.now() + TIME_UNITS_PER_MS);
        }
        mask_timer_irq();
        restore_tick_handler();
    }

    static void counted_tick() {
        ++self->ticks;
        self->tick_times.push_back(self->m.now());
        self->engine_tick();
    }

    static void tap(void* ctx, MidiLine line, uint8_t byte, MachineTime) {
        auto* t = static_cast<EngineTest*>(ctx);
        if (!t->sent.empty() && t->sent.back().tick == t->ticks && t->sent.back().line == line) {
            t->sent.back().bytes.push_back(byte);
        } else {
            t->sent.push_back(TickBytes{t->ticks, line, {byte}});
        }
    }

    static inline EngineTest* self = nullptr;
    void (*engine_tick)();
    Sent sent;
    int ticks = 0;
    std::vector<MachineTime> tick_times;  // when each interrupt came, from tick 1
    uint8_t start_finished = 0;
};
