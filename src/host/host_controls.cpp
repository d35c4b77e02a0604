#include "host/host_controls.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>

#include "host/host_commands.h"
#include "host/host_machine.h"
#include "host/status/host_status.h"
#include "host/status/play_watch.h"
#include "sinks/sinks.h"
#include "sinks/synth/sink_synth.h"

namespace {

constexpr uint32_t PC98_ESC = 0x001B;
constexpr uint32_t PC98_SPACE = 0x3420;

// The synth's live level, dB against FluidSynth's default gain: from far
// under the default to 15 dB over it (the limiter holds every level under
// full scale; further up it would only squash the sound).
constexpr double SYNTH_LEVEL_MIN = -60, SYNTH_LEVEL_MAX = 12;
// A MIDI port's master volume, dB under full: it starts at full.
constexpr double PORT_LEVEL_MIN = -60;

struct Controls {
    int level_steps = 0;  // +/- presses not yet acted on
    int seek_s = 0;       // seconds of seek asked for, not yet acted on
    double port_db = 0;
};

Controls g;

bool is_port(const std::string& destination) {
    return destination.compare(0, 4, "alsa") == 0 || destination.compare(0, 4, "jack") == 0;
}

// The universal master volume (F0 7F 7F 04 01 lsb msb F7), 16383 = full.
void send_master_volume(HostMachine& m, SinkRouter& r, MidiLine line, double db) {
    const auto value = static_cast<unsigned>(std::lround(16383.0 * std::pow(10.0, db / 20.0)));
    const uint8_t message[] = {0xF0, 0x7F, 0x7F, 0x04, 0x01, static_cast<uint8_t>(value & 0x7F),
                               static_cast<uint8_t>(value >> 7 & 0x7F), 0xF7};
    m.lock_bus();
    sinks_send_message(r, line, message, sizeof message, m.device_now());
    m.unlock_bus();
}

// Moves the synth's level (and every MIDI port's master volume) by `steps` dB.
void change_level(HostMachine& m, int steps) {
    SinkRouter& r = sinks_router();
    std::string shown;
    SynthSink* done = nullptr;
    bool port_done = false;
    const double port_db = std::clamp(g.port_db + steps, PORT_LEVEL_MIN, 0.0);
    for (int i = 0; i < MIDI_LINE_COUNT; ++i) {
        if (auto* synth = dynamic_cast<SynthSink*>(r.lines[i]); synth && synth->has_audio()) {
            if (synth == done) continue;
            done = synth;
            const double db = std::clamp(synth->level_db() + steps, SYNTH_LEVEL_MIN, SYNTH_LEVEL_MAX);
            synth->set_level_db(db);
            char text[48];
            std::snprintf(text, sizeof text, "synth level %+.0f dB", db);
            shown = text;
        } else if (r.lines[i] && is_port(r.destination[i])) {
            send_master_volume(m, r, static_cast<MidiLine>(i), port_db);
            port_done = true;
        }
    }
    if (port_done) {
        g.port_db = port_db;
        char text[48];
        std::snprintf(text, sizeof text, "master volume %+.0f dB", port_db);
        shown += (shown.empty() ? "" : ", ") + std::string(text);
    }
    if (shown.empty()) shown = "no level to change (no synth, no MIDI port)";
    host_status_notice(shown, m.now());
}

// Back: the song plays again from its start, passed over to the place.
void seek_back(HostMachine& m, int seconds) {
    if (!m.runs_in_list && !m.single_song) {
        host_status_notice("no seeking back in the filer or a * run", m.now());
        return;
    }
    PlayWatch* w = play_watch_of(m);
    const MachineTime played = w ? play_watch_elapsed(*w, m.now()) : 0;
    const MachineTime place = std::max<MachineTime>(0, played + static_cast<MachineTime>(seconds) * TIME_UNITS_PER_SECOND);
    if (!m.seek_back_to(place)) {
        host_status_notice("no song to seek in", m.now());
        return;
    }
    if (w) w->replay_same = true;
    if (m.runs_in_list || !m.single_repeats) {
        // Its end comes back to the run, which plays it again.
        m.runs_in_list = true;
        m.restart_requested = true;
    }
    host_status_notice(std::to_string(seconds) + " s", m.now());
}

void seek(HostMachine& m, int seconds) {
    if (seconds < 0) {
        seek_back(m, seconds);
        return;
    }
    if (!m.seek_forward(static_cast<MachineTime>(seconds) * TIME_UNITS_PER_SECOND)) {
        host_status_notice("no seek while paused", m.now());
        return;
    }
    host_status_notice("+" + std::to_string(seconds) + " s", m.now());
}

}  // namespace

void host_controls_act(HostMachine& m) {
    if (g.seek_s != 0) {
        const int seconds = g.seek_s;
        g.seek_s = 0;
        seek(m, seconds);
    }
    if (g.level_steps != 0) {
        const int steps = g.level_steps;
        g.level_steps = 0;
        change_level(m, steps);
    }
}

bool host_song_playing(HostMachine& m) {
    const InterruptHandler h = m.vectors[VECTOR_TIMER];
    return h && h != bios_timer_handler;
}

uint32_t host_controls_key(HostMachine& m, uint32_t key) {
    const HostCommand command = host_command_of_key(key, host_song_playing(m));
    // The keys overlay goes at the next key, which does nothing else (the
    // signal keys keep their meaning).
    if (host_status_keys_shown() && command != HOST_INTERRUPT && command != HOST_SUSPEND) {
        host_status_show_keys(false);
        return 0;
    }
    switch (command) {
    case HOST_PASS: return key;
    case HOST_INTERRUPT:
        // As the terminal's interrupt key would with the signal keys on:
        // the foreground acts on it at its next poll (keys may be read
        // while it waits for the CPU, where it cannot leave).
        raise(SIGINT);
        return 0;
    case HOST_SUSPEND:
        raise(SIGTSTP);
        return 0;
    case HOST_QUIT: return PC98_ESC;
    case HOST_NEXT: return PC98_SPACE;
    case HOST_PREVIOUS:
        // The song ends as for Space; the list plays the one before it.
        if (!m.runs_in_list) return 0;
        m.previous_requested = true;
        return PC98_SPACE;
    case HOST_KEYS: host_status_show_keys(true); return 0;
    // Acted on at the next key poll: keys may be read where the foreground
    // cannot touch the machine.
    case HOST_LOUDER: ++g.level_steps; return 0;
    case HOST_SOFTER: --g.level_steps; return 0;
    case HOST_SEEK_FORWARD: g.seek_s += 10; return 0;
    case HOST_SEEK_FORWARD_LONG: g.seek_s += 60; return 0;
    case HOST_SEEK_BACK: g.seek_s -= 10; return 0;
    case HOST_SEEK_BACK_LONG: g.seek_s -= 60; return 0;
    default: return 0;
    }
}
