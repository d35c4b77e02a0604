#include "render/render_length.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "engine/smf_engine.h"
#include "platform/machine_install.h"
#include "render/render_machine.h"
#include "render/render_play.h"
#include "sinks/sinks.h"
#include "song/song.h"

namespace {

// Thrown from the song clock once it knows enough.
struct MeasureDone {};

double seconds(MachineTime t) { return static_cast<double>(t) / static_cast<double>(TIME_UNITS_PER_SECOND); }

// The length of one pass of the whole song: the smallest common multiple of
// the tracks' passes (equal passes are the usual case); a pair that shares
// no multiple within 64 of the longest counts as the longest.
MachineTime common_pass(const std::vector<MachineTime>& passes) {
    MachineTime longest = *std::max_element(passes.begin(), passes.end());
    const MachineTime tolerance = TIME_UNITS_PER_US * 2;
    for (int k = 1; k <= 64; ++k) {
        const MachineTime candidate = longest * k;
        bool fits = true;
        for (MachineTime p : passes) {
            const MachineTime r = candidate % p;
            if (r > tolerance && p - r > tolerance) fits = false;
        }
        if (fits) return candidate;
    }
    return longest;
}

// Works out the loop from what the clock saw, once every track has ended or
// met its endless loop's end three times: false while that is not so.
bool loop_known(const RenderMachine& m, SongLength* out) {
    const SongClock& c = m.clock;
    if (c.starts.empty()) return false;
    const int tracks = std::min<int>(rcp_header.rcp_track_count, RENDER_MAX_TRACKS);
    std::vector<MachineTime> passes;
    MachineTime repeat_from = c.starts[0];
    for (int t = 0; t < tracks; ++t) {
        const std::vector<MachineTime>& e = c.loop_ends[t];
        // A track that has ended (its endless loop's 256 passes too) plays
        // no part in the repeat: the repeating part starts after it.
        if (c.track_end[t] != 0) {
            repeat_from = std::max(repeat_from, c.track_end[t]);
            continue;
        }
        if (e.size() < 3) return false;
        const MachineTime pass = e[2] - e[1];
        // The first pass is one like the others unless the tempo it began
        // with differs: then the repeating part starts after it.
        const bool first_alike = std::llabs((e[1] - e[0]) - pass) <= TIME_UNITS_PER_US;
        repeat_from = std::max(repeat_from, first_alike ? e[0] - pass : e[0]);
        passes.push_back(pass);
    }
    if (passes.empty()) return false;
    out->loops_forever = true;
    out->pass_s = seconds(common_pass(passes));
    out->intro_s = seconds(repeat_from - c.starts[0]);
    return true;
}

bool g_stop_when_known = false;
SongLength g_result;

// The first tick has played once a track has counted a tick past its
// events at tick 0, or every track has ended.
bool first_tick_played() {
    for (int t = 0; t < smf_header.track_count && t < SMF_MAX_TRACKS; ++t) {
        if (!smf_cursor[t].done && smf_cursor[t].elapsed == 0) return false;
    }
    return true;
}

void on_tick(RenderMachine& m) {
    if (song_is_smf != 0 && !g_result.start_known && m.clock.starts.size() == 1 && first_tick_played()) {
        SongLength& r = g_result;
        r.start_known = true;
        r.start_tempo = smf_info.tempo_bpm;
        r.start_beat_numerator = smf_info.beat_numerator;
        r.start_beat_denominator = smf_info.beat_denominator;
        r.start_key_sf = smf_info.key_sf;
        r.start_key_mi = smf_info.key_mi;
    }
    // A song that starts again (-R) never ends: its first pass is all there is to know.
    if (m.clock.starts.size() >= 2) throw MeasureDone{};
    if (!g_result.loops_forever && song_is_smf == 0 && m.clock.starts.size() == 1 && loop_known(m, &g_result) &&
        g_stop_when_known) {
        throw MeasureDone{};
    }
}

// The measuring run itself (in the child).
SongLength measure(std::vector<std::string> words, double limit_s, bool stop_when_known) {
    g_stop_when_known = stop_when_known;
    g_result = SongLength{};
    RenderMachine m;
    render_machine_setup(m, words);
    NullSink none;
    render_machine_lines_to(m, &none);
    m.watch_song = true;
    m.on_tick = on_tick;
    m.time_limit = static_cast<MachineTime>(limit_s * static_cast<double>(TIME_UNITS_PER_SECOND));
    SongLength& r = g_result;
    bool stalled = false;
    try {
        r.code = render_machine_run(m, words, nullptr, &stalled);
    } catch (const MeasureDone&) {
        r.code = 0;
    }
    const SongClock& c = m.clock;
    r.started = !c.starts.empty();
    if (r.started) r.start_s = seconds(c.starts[0]);
    // A song that repeats with -R: the second start is one pass after the first.
    if (!r.loops_forever && c.starts.size() >= 2) {
        r.loops_forever = true;
        r.intro_s = 0;
        r.pass_s = seconds(c.starts[1] - c.starts[0]);
    }
    if (r.started && !c.ends.empty() && !stalled && c.starts.size() == 1 && r.code == 0) {
        r.ended = true;
        r.length_s = seconds(c.ends[0] - c.starts[0]);
    }
    machine_install(nullptr);
    return r;
}

bool read_all(int fd, void* data, size_t n) {
    auto* p = static_cast<char*>(data);
    while (n > 0) {
        ssize_t got = read(fd, p, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

std::string number_or_null(bool known, double value) {
    if (!known) return "null";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", value);
    return buffer;
}

std::string clock_text(double s) {
    char buffer[64];
    const auto whole = static_cast<long long>(std::floor(s));
    std::snprintf(buffer, sizeof buffer, "%lld:%06.3f (%.3f s)", whole / 60, s - static_cast<double>(whole / 60 * 60),
                  s);
    return buffer;
}

}  // namespace

bool render_measure_song(const std::vector<std::string>& words, double limit_s, bool stop_when_known,
                         SongLength* out) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        // The player's own messages belong to the real run.
        std::FILE* null = std::freopen("/dev/null", "w", stderr);
        (void)null;
        SongLength r = measure(words, limit_s, stop_when_known);
        ssize_t written = write(fds[1], &r, sizeof r);
        _exit(written == static_cast<ssize_t>(sizeof r) ? 0 : 1);
    }
    close(fds[1]);
    const bool ok = read_all(fds[0], out, sizeof *out);
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double render_default_end_s(const SongLength& l) {
    if (l.loops_forever) {
        return l.start_s + l.intro_s + RENDER_DEFAULT_LOOPS * l.pass_s + RENDER_DEFAULT_FADE_SECONDS;
    }
    return l.ended ? l.start_s + l.length_s : INFINITY;
}

std::string render_length_json(const SongLength& l) {
    return "\"length_s\": " + number_or_null(l.ended, l.length_s) + ", \"intro_s\": " +
           number_or_null(l.loops_forever, l.intro_s) + ", \"pass_s\": " + number_or_null(l.loops_forever, l.pass_s) +
           ", \"loops_forever\": " + (l.loops_forever ? "true" : "false") +
           ", \"render_cut\": " + (render_default_end_s(l) > RENDER_DEFAULT_LIMIT_SECONDS ? "true" : "false");
}

std::string render_length_text(const SongLength& l) {
    std::string s = "Length: " + (l.ended ? clock_text(l.length_s) : std::string("(does not end within 3600 s)")) + "\n";
    if (l.loops_forever) {
        s += "Loops forever: before the loop " + clock_text(l.intro_s) + ", one pass " + clock_text(l.pass_s) + "\n";
        // A loop of hours: what a render plays is cut, and says so.
        if (const double end_s = render_default_end_s(l); end_s > RENDER_DEFAULT_LIMIT_SECONDS) {
            s += "Render: cut at " + clock_text(RENDER_DEFAULT_LIMIT_SECONDS) + " (" +
                 std::to_string(RENDER_DEFAULT_LOOPS) + " passes would last " + clock_text(end_s) +
                 "; --seconds asks for more)\n";
        }
    }
    return s;
}
