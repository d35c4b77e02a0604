#include "host/status/host_status.h"

#include <langinfo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/host_commands.h"
#include "host/host_reports.h"
#include "host/status/play_watch.h"
#include "host/status/song_length.h"
#include "host/status/status_line.h"
#include "host/terminal/host_layout.h"
#include "host/terminal/host_terminal.h"
#include "pc98/machine.h"
#include "sinks/channel_meters.h"
#include "sinks/sink_describe.h"
#include "sinks/sinks.h"

namespace {

// A number that changes whenever the watch's play state does (a play, a
// pause, a resume, an end, a skip): what the status line shows must follow.
MachineTime watch_state(const PlayWatch& w) {
    return (static_cast<MachineTime>(w.plays) << 3 | (w.armed ? 4 : 0) | (w.masked ? 2 : 0) | (w.started ? 1 : 0)) ^
           w.skipped_at ^ w.told_at;
}

// How often meters that move, and a length still being measured, are drawn.
constexpr MachineTime STATUS_PERIOD = 200 * TIME_UNITS_PER_MS;
constexpr uint32_t STATUS_FG = 0xE0E0E0, STATUS_BG = 0x303030;
constexpr uint32_t METER_FG = 0xA0A0A0, METER_BG = 0x000000, METER_TRACK = 0x1C1C1C;

struct HostStatus {
    bool enabled = false;
    PlayWatch watch;
    ChannelMeters meters;
    LengthProbe probe;
    SinkRouter* router = nullptr;
    HostLayout layout;
    int columns = 0, rows = 0;
    bool utf8 = true;
    MachineTime next_due = 0;  // when what is drawn may next change by time alone
    std::string shown_status;
    std::string shown_title;
    std::string shown_heading;
    MachineTime shown_state = -1;  // the watch's state when the status was last drawn
    MeterView shown_views[2][METER_CHANNELS];
    bool keys_shown = false;   // the keys overlay is over the PC-98 screen
    std::string notice;        // a host key's answer (the level, a seek), shown until notice_until
    MachineTime notice_until = 0;
    unsigned notice_play = 0;  // the last play it belongs to: a later song's start drops it
    // The first song's time played when its play was first seen: the keys
    // hint shows for the first seconds from there (a --start begins later).
    MachineTime hint_from = -1;
    // --start: the place the first song begins at, checked against its
    // length once that is known (first_song, its host path).
    double start_s = 0;
    bool start_pending = false;
    std::string first_song;
};

// How long the status line tells of the keys at the first song's start,
// and shows a host key's answer.
constexpr MachineTime KEYS_HINT_SHOWN = 8 * TIME_UNITS_PER_SECOND;
constexpr MachineTime NOTICE_SHOWN = 3 * TIME_UNITS_PER_SECOND;
constexpr uint32_t KEYS_FG = 0xF0F0F0, KEYS_BG = 0x202850;


HostStatus g;

// The keys overlay over the middle of the PC-98 screen.
void draw_keys() {
    int lines = 0;
    while (HOST_KEYS_TEXT[lines]) ++lines;
    const int top = g.layout.screen_top + (TERMINAL_ROWS - lines - 2) / 2;
    const int left = g.layout.screen_left + 2, width = TERMINAL_COLUMNS - 4;
    terminal_put_text(top, left, "", width, KEYS_FG, KEYS_BG);
    for (int i = 0; i < lines; ++i) {
        terminal_put_text(top + 1 + i, left, std::string("  ") + HOST_KEYS_TEXT[i], width, KEYS_FG, KEYS_BG);
    }
    terminal_put_text(top + 1 + lines, left, "", width, KEYS_FG, KEYS_BG);
}

// Where the sound goes: the destinations of the lines ports A and B use (all
// lines before either has sent anything), each named once.
std::string sound_words(const SinkRouter& r, const ChannelMeters& meters) {
    MidiStream shown[2];
    channel_meters_shown(meters, shown);
    bool used[MIDI_LINE_COUNT] = {};
    bool any = false;
    for (MidiStream s : shown) {
        if (s < MIDI_STREAM_COUNT) used[midi_stream_line(s)] = any = true;
    }
    std::string words;
    std::vector<std::string> said;
    for (int i = 0; i < MIDI_LINE_COUNT; ++i) {
        auto line = static_cast<MidiLine>(i);
        if (any ? !used[i] : !r.lines[i]) continue;
        std::string d = sinks_describe_line(r, line);
        bool again = false;
        for (const std::string& s : said) again = again || s == d;
        if (again) continue;
        said.push_back(d);
        words += (words.empty() ? "" : ", ") + d;
    }
    return words.empty() || words == "none" ? "no output" : words;
}

uint32_t level_colour(int level) {
    if (level >= 100) return 0xFF5050;
    if (level >= 64) return 0xF0D040;
    return 0x40D060;
}

// Draws what changed of the meters since the last call (everything when `all`).
bool draw_meters(MachineTime now, bool all) {
    MidiStream shown[2];
    channel_meters_shown(g.meters, shown);
    bool changed = false;
    std::string heading;
    for (int b = 0; b < 2; ++b) {
        std::string name = std::string(1, static_cast<char>('A' + b)) + " " + meter_stream_name(shown[b]);
        heading += (b ? std::string(METER_BLOCK_GAP, ' ') : "") + name + std::string(METER_BLOCK_WIDTH - name.size(), ' ');
    }
    if (all || heading != g.shown_heading) {
        terminal_put_text(g.layout.meters_top, g.layout.meters_left, heading, METERS_WIDTH, STATUS_FG, METER_BG);
        g.shown_heading = heading;
        changed = true;
    }
    for (int b = 0; b < 2; ++b) {
        const int left = g.layout.meters_left + b * (METER_BLOCK_WIDTH + METER_BLOCK_GAP);
        for (int ch = 0; ch < METER_CHANNELS; ++ch) {
            const int row = g.layout.meters_top + 1 + ch;
            MeterView v = shown[b] < MIDI_STREAM_COUNT ? meter_view(g.meters.channel[shown[b]][ch], now, g.utf8)
                                                       : MeterView{std::string(METER_BAR_COLUMNS, ' '), "", 0};
            MeterView& was = g.shown_views[b][ch];
            if (all) {
                const char number[4] = {ch + 1 < 10 ? ' ' : '1', static_cast<char>('0' + (ch + 1) % 10), ' ', 0};
                terminal_put_text(row, left, number, 3, METER_FG, METER_BG);
                if (b == 0) terminal_put_text(row, left + METER_BLOCK_WIDTH, "", METER_BLOCK_GAP, METER_FG, METER_BG);
            }
            if (all || v.bar != was.bar || level_colour(v.level) != level_colour(was.level)) {
                terminal_put_text(row, left + 3, v.bar, METER_BAR_COLUMNS, level_colour(v.level), METER_TRACK);
                changed = true;
            }
            if (all || v.program != was.program) {
                terminal_put_text(row, left + 3 + METER_BAR_COLUMNS,
                                  std::string(4 - std::min<size_t>(4, v.program.size()), ' ') + v.program, 4,
                                  STATUS_FG, METER_BG);
                changed = true;
            }
            was = std::move(v);
        }
    }
    return changed;
}

// A --start at or past the end of a first song that ends by itself plays
// nothing of it: told on the status line and standard error.
void check_start(const SongLength& first, MachineTime now) {
    g.start_pending = false;
    if (!first.known || first.loops_forever || first.length_s <= 0 || g.start_s < first.length_s) return;
    const std::string text =
        "--start " + status_time(g.start_s) + " is past the song's end (" + status_time(first.length_s) + ")";
    g.watch.told = text;
    g.watch.told_at = now;
    host_reports_write("quelp: " + text);
}

// The length of the song playing. While the first song's length is still
// wanted for the --start check, its measurement goes on (another song's
// length is unknown until then).
SongLength current_length(MachineTime now) {
    if (g.start_pending && g.first_song.empty() && g.watch.plays > 0) {
        if (g.watch.plays == 1) {
            g.first_song = g.watch.song_host;
            g.watch.began_s = g.start_s;
        } else {
            g.start_pending = false;  // its play was never seen
        }
    }
    if (g.start_pending && !g.first_song.empty()) {
        const SongLength first = length_probe_get(g.probe, g.first_song);
        if (g.probe.known.count(g.first_song)) check_start(first, now);
        if (g.watch.song_host == g.first_song) return first;
        if (g.start_pending) return SongLength{};
    }
    return length_probe_get(g.probe, g.watch.song_host);
}

}  // namespace

void host_status_start_at(double start_s) {
    g.start_s = start_s;
    g.start_pending = start_s > 0;
}

void host_status_install(Machine& m, SinkRouter& r, const std::vector<std::string>& song_args,
                         const std::string& program) {
    const char* off = std::getenv("QUELP_STATUS");
    g.enabled = !(off && std::strcmp(off, "off") == 0);
    if (!g.enabled) return;
    channel_meters_reset(g.meters);
    play_watch_attach(m, &g.watch);
    r.observer = channel_meters_observer(g.meters);
    g.router = &r;
    g.probe.options.clear();
    for (const std::string& a : song_args) {
        // The length is measured with the run's options (a saturated serial
        // line plays a song longer); -R repeats are counted here instead.
        const bool repeat = a.size() == 2 && (a[1] == 'R' || a[1] == 'r');
        if (a.size() > 1 && a[0] == '-' && !repeat) g.probe.options.push_back(a);
        size_t cut = a.find_last_of("\\:");
        if (!a.empty() && a[0] != '-' && a.substr(cut == std::string::npos ? 0 : cut + 1) == "*") {
            g.watch.run_pattern = a + ".*";
        }
    }
    size_t slash = program.find_last_of('/');
    if (slash != std::string::npos) g.probe.render = program.substr(0, slash + 1) + "quelp-render";
}

void host_status_arrange() {
    int columns = 0, rows = 0;
    if (!terminal_geometry(&columns, &rows)) return;
    if (columns != g.columns || rows != g.rows) {
        // The terminal's locale is known once it is taken.
        const char* codeset = nl_langinfo(CODESET);
        g.utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
        g.columns = columns;
        g.rows = rows;
        g.layout = g.enabled ? host_layout(columns, rows) : HostLayout{};
        if (!g.enabled) g.layout.status_row = -2;
        g.shown_status.clear();
        g.shown_heading.clear();
        // Grown to a status row: the window's own title comes back, not a
        // status that no longer moves.
        if (g.layout.status_row >= 0) terminal_restore_title();
        g.shown_title.clear();
    }
    terminal_set_origin(g.layout.screen_top, g.layout.screen_left);
}

void host_status_render(Machine& m, bool all) {
    if (!g.enabled) return;
    const MachineTime now = m.now();
    if (!all && watch_state(g.watch) == g.shown_state && now < g.next_due) return;
    play_watch_count_run(g.watch, *m.dos);
    const SongLength length = current_length(now);
    g.shown_state = watch_state(g.watch);
    // A problem a sink reported during play stays in view, before where the sound goes.
    std::string sound = sound_words(*g.router, g.meters);
    if (std::string problem = host_reports_latest(); !problem.empty()) sound = problem + "  " + sound;
    std::string text = status_line_text(g.watch, length, sound, now);
    if (g.watch.plays == 1 && g.watch.started && g.hint_from < 0) g.hint_from = play_watch_elapsed(g.watch, now);
    if (now < g.notice_until && g.watch.plays <= g.notice_play) {
        text = g.notice + "  " + text;
    } else if (g.watch.plays == 1 && !play_watch_ended(g.watch) &&
               play_watch_elapsed(g.watch, now) - std::max<MachineTime>(g.hint_from, 0) < KEYS_HINT_SHOWN) {
        text += "  ? keys";
    }
    bool changed = false;
    if (g.layout.status_row >= 0) {
        if (all || text != g.shown_status) {
            terminal_put_text(g.layout.status_row, g.layout.status_left, " " + text, g.layout.status_width, STATUS_FG,
                              STATUS_BG);
            g.shown_status = text;
            changed = true;
        }
    } else if (text != g.shown_title) {
        terminal_set_title("quelp  " + text);
        g.shown_title = text;
    }
    if (g.layout.meters && draw_meters(now, all || g.shown_heading.empty())) changed = true;
    if (g.keys_shown && all) {
        draw_keys();
        changed = true;
    }
    if (changed) terminal_refresh();
    // What changes next without an event: the text by time alone (the next
    // second), a length still being measured, meters while a song plays or
    // a level decays. A sink's report or a new stream shows with the next.
    bool often = g.probe.child > 0;
    if (g.layout.meters) {
        often = often || (play_watch_playing(g.watch) && !play_watch_paused(g.watch));
        for (const auto& stream : g.meters.channel) {
            for (const ChannelMeter& c : stream) often = often || channel_meter_level(c, now) > 0;
        }
    }
    MachineTime next = status_line_next_change(g.watch, length, now);
    if (now < g.notice_until) next = std::min(next, g.notice_until);
    g.next_due = std::min(next, often ? now + STATUS_PERIOD : INT64_MAX);
}

void host_status_show_keys(bool shown) {
    if (!g.enabled || shown == g.keys_shown) return;
    g.keys_shown = shown;
    // Shown or taken away, the whole terminal is drawn again.
    terminal_note_resize();
}

bool host_status_keys_shown() { return g.keys_shown; }

void host_status_notice(const std::string& text, MachineTime now) {
    g.notice = text;
    g.notice_until = now + NOTICE_SHOWN;
    // A seek back's notice goes on into the song's play again.
    g.notice_play = g.watch.plays + (g.watch.replay_same ? 1 : 0);
    g.shown_state = -1;  // drawn with the next frame
}

MachineTime host_status_due(Machine& m) {
    if (!g.enabled) return INT64_MAX;
    // A play, pause, resume, end or skip is drawn with the next frame.
    if (watch_state(g.watch) != g.shown_state) return m.now();
    return g.next_due;
}

void host_status_clock_moved(MachineTime by) { g.notice_until += by; }

void host_status_end() {
    // A first song that ended before its length came (a single song run
    // ends with it): its --start is checked now, waiting a little.
    for (int i = 0; i < 100 && g.enabled && g.start_pending && !g.first_song.empty(); ++i) {
        const SongLength first = length_probe_get(g.probe, g.first_song);
        if (g.probe.known.count(g.first_song)) {
            check_start(first, 0);
            break;
        }
        timespec pause{0, 50'000'000};
        nanosleep(&pause, nullptr);
    }
    length_probe_stop(g.probe);
    terminal_restore_title();
}
