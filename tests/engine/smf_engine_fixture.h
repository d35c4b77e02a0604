// Plays SMF tracks built in the test through smf_tick on the sim machine and
// records every byte the MIDI lines carried, with the tick it left in.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "app/settings.h"
#include "engine/playback_state.h"
#include "engine/smf_engine.h"
#include "engine/timer.h"
#include "midi_out/midi_open.h"
#include "midi_out/midi_out.h"
#include "platform/platform.h"
#include "sim_fixture.h"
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

inline Bytes track_bytes(std::initializer_list<SmfItem> items) {
    Bytes out;
    for (const SmfItem& i : items) out.insert(out.end(), i.bytes.begin(), i.bytes.end());
    return out;
}

class SmfEngineTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        self = this;
        settings_reset();
        midi_out_reset();
        playback.child_running = 0;
        playback.drain_busy = 0;
        m.bus.midi_tap = MidiTap{this, &SmfEngineTest::tap};
    }
    void TearDown() override {
        smf_header = SmfHeader{};
        playback.child_running = 0;
        SimTest::TearDown();
    }

    // Chooses the interfaces as the command line would and opens them. The
    // S-MPU answers at the MPU-PC98's ports, so it is taken out for "-MPU".
    void open_interfaces(std::initializer_list<const char*> options) {
        for (const char* o : options) {
            ASSERT_EQ(parse_option(o), 0) << o;
            if (std::string(o) == "-MPU") m.bus.midi_setup.smpu.present = false;
        }
        ASSERT_EQ(midi_open_interfaces(), 0);
        sent.clear();
    }

    // Loads the tracks as the song (format 1 at division) and plays it from
    // the start, as the play loop does, until every track has ended or
    // max_ticks ticks have run.
    void play(std::vector<Bytes> tracks, int max_ticks = 1000, uint16_t division = 96) {
        data = std::move(tracks);
        smf_header = SmfHeader{};
        smf_header.format = 1;
        smf_header.division = division;
        smf_header.track_count = static_cast<uint8_t>(data.size());
        for (size_t t = 0; t < data.size(); ++t) {
            smf_header.tracks[t].length = static_cast<uint32_t>(data[t].size());
            smf_header.tracks[t].data = data[t].empty() ? nullptr : data[t].data();
        }
        song_is_smf = 1;
        read_clock_flag();
        smf_assign_ports();
        smf_reset_playback();
        smf_read_first_deltas();
        start_finished = playback.finished_tracks.load();
        install_tick_handler();
        set_vector(VECTOR_TIMER, counted_tick);
        disable_interrupts();
        set_smf_tempo(smf_tempo_us);
        enable_interrupts();
        ticks = 0;
        unmask_timer_irq();
        while (playback.finished_tracks.load() != smf_header.track_count && ticks < max_ticks) {
            m.run_until(m.now() + TIME_UNITS_PER_MS);
        }
        mask_timer_irq();
        restore_tick_handler();
    }

    static void counted_tick() {
        ++self->ticks;
        smf_tick();
    }

    static void tap(void* ctx, MidiLine line, uint8_t byte, MachineTime) {
        auto* t = static_cast<SmfEngineTest*>(ctx);
        if (!t->sent.empty() && t->sent.back().tick == t->ticks && t->sent.back().line == line) {
            t->sent.back().bytes.push_back(byte);
        } else {
            t->sent.push_back(TickBytes{t->ticks, line, {byte}});
        }
    }

    static inline SmfEngineTest* self = nullptr;
    std::vector<Bytes> data;
    std::vector<TickBytes> sent;
    int ticks = 0;
    uint8_t start_finished = 0;
};
