#include "render/render_machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/console_setup.h"
#include "app/exit.h"
#include "app/player_reset.h"
#include "app/resolve.h"
#include "app/start_up.h"
#include "common/sjis.h"
#include "config/config.h"
#include "engine/rcp_tick.h"
#include "midi_out/player_settings.h"
#include "pc98/machine_start_up.h"
#include "platform/machine_install.h"
#include "platform/platform.h"
#include "song/song.h"
#include "sinks/sinks.h"

namespace {

constexpr uint8_t TIMER_VECTOR = 0x08;
// The remaining count of an endless loop after its end is met for the
// first, second and third time (its count 0 plays 256 passes).
constexpr uint16_t ENDLESS_FIRST_REMAINING = 255;

RenderMachine* g_watched = nullptr;
InterruptHandler g_inner_tick = nullptr;

// Vector 08h while the song clock watches: the player's tick, then a look
// at the tracks, stamped with the time the interrupt came.
void watched_tick() {
    RenderMachine& m = *g_watched;
    const MachineTime at = m.time;
    if (g_inner_tick) g_inner_tick();
    m.observe_tick(at);
}

}  // namespace

void RenderMachine::observe_tick(MachineTime at) {
    if (clock.starts.size() != 1 || song_is_smf != 0) {
        if (on_tick) on_tick(*this);
        return;
    }
    const int tracks = std::min<int>(rcp_header.rcp_track_count, RENDER_MAX_TRACKS);
    for (int t = 0; t < tracks; ++t) {
        const RcpTrackState& s = rcp_track_state[t];
        if (s.done && clock.track_end[t] == 0) clock.track_end[t] = at;
        std::vector<MachineTime>& ends = clock.loop_ends[t];
        if (s.done || s.loop_depth < 1 || ends.size() >= 3) continue;
        // Each arrival at the loop's end takes one from its remaining count.
        const uint16_t want = static_cast<uint16_t>(ENDLESS_FIRST_REMAINING - ends.size());
        if (s.loop_remaining[1] == want) ends.push_back(at);
    }
    if (on_tick) on_tick(*this);
}

void RenderMachine::after_port_access() {
    SimMachine::after_port_access();
    if (start_skip > 0 && !start_skipped && !pic_line_masked(bus.pic, IRQ_TIMER) &&
        vectors[TIMER_VECTOR] != bios_timer_handler) {
        start_skipped = true;
        sinks_hold_notes(sinks_router(), time, time + start_skip);
    }
    if (!watch_song) return;
    const bool masked = pic_line_masked(bus.pic, IRQ_TIMER);
    if (masked == timer_masked) return;
    timer_masked = masked;
    if (masked) {
        clock.ends.push_back(time);
        return;
    }
    clock.starts.push_back(time);
    if (vectors[TIMER_VECTOR] != watched_tick) {
        g_watched = this;
        g_inner_tick = vectors[TIMER_VECTOR];
        vectors[TIMER_VECTOR] = watched_tick;
    }
}

uint16_t RenderMachine::key_bios(uint8_t function) {
    if (on_progress && time >= next_progress_) {
        next_progress_ = time + TIME_UNITS_PER_SECOND / 4;
        on_progress(progress_ctx, time);
    }
    extend_limit_after_escape();
    if (keep_screen && (time >= next_snapshot_ || time >= time_limit)) snapshot_screen();
    return SimMachine::key_bios(function);
}

void RenderMachine::delay_ms(uint16_t ms) {
    extend_limit_after_escape();
    SimMachine::delay_ms(ms);
}

// The screen as the play loop last showed it, copied every 100 ms of
// virtual time and when ESC is pressed at the limit: the exit clears it.
void RenderMachine::snapshot_screen() {
    next_snapshot_ = time + TIME_UNITS_PER_SECOND / 10;
    saved_vram_.assign(vram, vram + TEXT_COLUMNS * TEXT_ROWS);
    saved_gfx_.assign(gfx, gfx + GFX_WIDTH * GFX_HEIGHT);
    saved_palette_ = palette;
    saved_gfx_on_ = gfx_on;
}

void RenderMachine::restore_screen() {
    if (saved_vram_.empty()) return;
    std::copy(saved_vram_.begin(), saved_vram_.end(), vram);
    std::copy(saved_gfx_.begin(), saved_gfx_.end(), gfx);
    palette = saved_palette_;
    gfx_on = saved_gfx_on_;
}

// Once ESC has been pressed at the limit, the player is given time to stop
// the song the usual way (sound-off, exit) before the run counts as stalled.
void RenderMachine::extend_limit_after_escape() {
    if (escape_at_limit || extended_ || time_limit == INT64_MAX) return;
    extended_ = true;
    time_limit += 60 * TIME_UNITS_PER_SECOND;
}

std::string render_transcript_utf8(const std::string& sjis) {
    std::string clean;
    for (char c : sjis_to_utf8(sjis, true)) {
        if (c != '\r') clean += c;
    }
    return clean;
}

void render_machine_setup(RenderMachine& m, std::vector<std::string>& words) {
    MachineStartUp how;
    how.environment = &m.environment;
    machine_start_up(m, how);
    machine_install(&m);
    // The words reach the player in DOS form, as the quelp program's do.
    for (std::string& word : words) word = machine_dos_word(m, word);
    // A song whose name starts with '-' stays a path (.\-X.MID), which the
    // player does not take for an option.
    if (!words.empty() && !words.back().empty() && words.back()[0] == '-') words.back() = ".\\" + words.back();
}

void render_machine_lines_to(RenderMachine& m, MidiSink* sink) {
    SinkRouter& router = sinks_router();
    for (int i = 0; i < MIDI_LINE_COUNT; ++i) sinks_route(router, static_cast<MidiLine>(i), sink);
    bus_connect_midi(m.bus, sinks_tap(router), sinks_router_line_connected(router, MIDI_LINE_SERIAL));
}

namespace {

// The start-up of the quelp program from its command line on, without the
// configuration, which a render does not read: settings, timer clock,
// interfaces, start directory, then the song argument. A picture of the
// screen takes the console over as the player does, in the colours of the
// QUELP.CFG beside quelp-render when there is one (program is its DOS path).
[[noreturn]] void render_player_main(std::vector<std::string>& words, const char* program) {
    player_reset();
    settings_reset();
    forget_start_dir();
    dos_ignore_ctrl_c();
    std::vector<char*> argv{const_cast<char*>("QUELP-RENDER")};
    for (std::string& w : words) argv.push_back(w.data());
    const char* song = parse_command_line(static_cast<int>(argv.size()), argv.data());
    if (!song) usage_exit();  // a render needs a song: no filer
    settings.saved_break = dos_get_break() ? 1 : 0;
    dos_set_break(false);
    if (program) {
        console_setup();
        if (read_config(program) == 0) apply_palette();
    }
    open_interfaces_and_start_dir();
    exit_program(run_song_argument(song));
}

}  // namespace

int render_machine_run(RenderMachine& m, std::vector<std::string>& words, const char* program, bool* stalled) {
    (void)m;
    *stalled = false;
    try {
        render_player_main(words, program);
    } catch (const SimExit& e) {
        return e.code;
    } catch (const SimStalled& e) {
        std::fprintf(stderr, "quelp-render: stopped: %s\n", e.reason.c_str());
        *stalled = true;
    }
    return 1;
}
