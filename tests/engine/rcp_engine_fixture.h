// Plays Recomposer tracks built in the test through rcp_tick on the sim
// machine and records every byte the MIDI lines carried, with the tick it
// left in.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "app/settings.h"
#include "engine/playback_state.h"
#include "engine/rcp_tick.h"
#include "engine/timer.h"
#include "midi_out/midi_open.h"
#include "midi_out/midi_out.h"
#include "platform/platform.h"
#include "sim_fixture.h"
#include "song/song.h"
#include "song_writer.h"

// Bytes of one line sent in one tick, in order.
struct RcpTickBytes {
    int tick;
    MidiLine line;
    Bytes bytes;
    bool operator==(const RcpTickBytes&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const RcpTickBytes& t) {
    os << "{tick " << t.tick << " line " << int(t.line) << ":";
    for (uint8_t b : t.bytes) os << ' ' << std::hex << int(b) << std::dec;
    return os << '}';
}

using RcpSent = std::vector<RcpTickBytes>;

// One track of the song under test; channel -1 means "the track's number".
struct RcpTestTrack {
    std::vector<RcpEvent> events;
    int channel = -1;
    uint8_t key_shift = 0;
    uint8_t step_shift = 0;
    uint8_t mode = 0;
};

// Event helpers for the commands the tests use most.
inline RcpEvent rcp_same(uint16_t index, uint8_t low_bits = 0) {
    uint16_t offset = static_cast<uint16_t>(44 + 4 * index);
    return rcp_event(0xFC, 0, static_cast<uint8_t>((offset & 0xFF) | low_bits), static_cast<uint8_t>(offset >> 8));
}
inline RcpEvent rcp_measure_end_event() { return rcp_event(0xFD); }
inline RcpEvent rcp_loop_start_event() { return rcp_event(0xF9); }
inline RcpEvent rcp_loop_end_event(uint8_t count) { return rcp_event(0xF8, count); }

class RcpEngineTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        self = this;
        settings_reset();
        midi_out_reset();
        playback.child_running = 0;
        playback.drain_busy = 0;
        rcp_header = RcpHeader{};
        rcp_header.timebase = 48;
        rcp_header.tempo = 120;
        rcp_header.rcp_track_count = 18;
        m.bus.midi_tap = MidiTap{this, &RcpEngineTest::tap};
    }
    void TearDown() override {
        rcp_header = RcpHeader{};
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

    // Puts the tracks in the song (the others have no events), prepares the
    // engine and starts the timer as the play loop does.
    void start(std::vector<RcpTestTrack> tracks) {
        data = std::move(tracks);
        for (size_t t = 0; t < data.size(); ++t) {
            RcpTrack& tr = rcp_header.tracks[t];
            RcpTestTrack& d = data[t];
            tr.channel = static_cast<uint8_t>(d.channel < 0 ? int(t) : d.channel);
            tr.key_shift = d.key_shift;
            tr.step_shift = d.step_shift;
            tr.mode = d.mode;
            tr.event_count = static_cast<uint16_t>(d.events.size());
            tr.events = d.events.empty() ? nullptr : &d.events[0].b[0];
        }
        start_loaded();
    }
    // Prepares and starts the song already in rcp_header.
    void start_loaded() {
        song_is_smf = 0;
        read_clock_flag();
        rcp_prepare_playback();
        start_finished = playback.finished_tracks.load();
        install_tick_handler();
        set_vector(VECTOR_TIMER, counted_tick);
        disable_interrupts();
        set_rcp_tempo(64);
        enable_interrupts();
        ticks = 0;
        tick_times.clear();
        unmask_timer_irq();
    }
    // Runs until tick n has been played.
    void run_to_tick(int n) {
        while (ticks < n) m.run_until(m.now() + TIME_UNITS_PER_MS);
    }
    // Runs until every track has ended or max_ticks ticks have run, then stops.
    void finish(int max_ticks = 2000) {
        while (playback.finished_tracks.load() != rcp_header.rcp_track_count && ticks < max_ticks) {
            m.run_until(m.now() + TIME_UNITS_PER_MS);
        }
        mask_timer_irq();
        restore_tick_handler();
    }
    void play(std::vector<RcpTestTrack> tracks, int max_ticks = 2000) {
        start(std::move(tracks));
        finish(max_ticks);
    }

    // Bytes of one line, whatever the tick.
    Bytes line_bytes(MidiLine line) const {
        Bytes out;
        for (const RcpTickBytes& s : sent)
            if (s.line == line) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
        return out;
    }
    // Note-ons (status 0x9n, non-zero velocity) on one line, counting
    // messages sent under running status; the line must carry notes only.
    int note_ons(MidiLine line) const {
        Bytes b = line_bytes(line);
        int n = 0;
        for (size_t i = 0; i + 1 < b.size();) {
            if (b[i] & 0x80) {
                ++i;
                continue;
            }
            if (b[i + 1] != 0) ++n;
            i += 2;
        }
        return n;
    }

    static void counted_tick() {
        ++self->ticks;
        self->tick_times.push_back(self->m.now());
        rcp_tick();
    }

    static void tap(void* ctx, MidiLine line, uint8_t byte, MachineTime) {
        auto* t = static_cast<RcpEngineTest*>(ctx);
        if (!t->sent.empty() && t->sent.back().tick == t->ticks && t->sent.back().line == line) {
            t->sent.back().bytes.push_back(byte);
        } else {
            t->sent.push_back(RcpTickBytes{t->ticks, line, {byte}});
        }
    }

    static inline RcpEngineTest* self = nullptr;
    std::vector<RcpTestTrack> data;
    RcpSent sent;
    int ticks = 0;
    std::vector<MachineTime> tick_times;  // when each interrupt came, from tick 1
    uint8_t start_finished = 0;
};
