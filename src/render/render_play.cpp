#include "render/render_play.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "app/exit.h"
#include "common/play_time.h"
#include "pc98/machine_start_up.h"
#include "platform/machine_install.h"
#include "render/render_args.h"
#include "render/render_batch.h"
#include "render/render_length.h"
#include "render/render_machine.h"
#include "render/render_output.h"
#include "render/render_progress.h"
#include "sim/sim_screen.h"
#include "sinks/sink_open.h"
#include "sinks/sinks.h"

namespace {

MachineTime machine_time(double seconds) {
    return static_cast<MachineTime>(std::llround(seconds * static_cast<double>(TIME_UNITS_PER_SECOND)));
}

const char* sink_error_text(int code) {
    switch (code) {
    case SINK_E_OPEN: return "cannot create the output file";
    case SINK_E_WRITE: return "writing the output file failed";
    case SINK_E_SOUNDFONT: return "no SoundFont could be loaded";
    case SINK_E_SYNTH: return "the synth could not be created";
    default: return "output failed";
    }
}

bool is_audio(const std::string& kind) { return kind == "wav" || kind == "flac" || kind == "ogg"; }
bool is_screen(const std::string& kind) { return kind == "png" || kind == "txt"; }

// Writes the play screen as last shown to path: false when it cannot be written.
bool write_screen_output(RenderMachine& m, const std::string& path, const std::string& kind) {
    m.restore_screen();
    if (kind == "txt") {
        std::ofstream f(path, std::ios::binary);
        f << sim_screen_text(m);
        f.close();
        return static_cast<bool>(f);
    }
    return sim_screen_png(m, path);
}

// When the render stops: at --seconds, after the loops of a song that loops
// forever, or at the cap; fade_s of it fades out.
struct RenderEnd {
    double at_s = RENDER_DEFAULT_LIMIT_SECONDS;  // machine time
    double fade_s = 0;
    bool chosen = false;  // --seconds or the loops, not the cap
    double length_s = -1;  // machine time at which the render ends, for the progress; < 0: not known
};

// Works out the end; false (with a message) when the arguments do not fit.
// --start at or past the end of a song that ends by itself would render
// nothing: false, told.
bool start_within_song(const RenderPlayArgs& args, const SongLength& length) {
    if (args.start_s <= 0 || !length.ended || length.loops_forever || args.start_s < length.length_s) return true;
    std::fprintf(stderr, "quelp-render: --start %s is past the song's end (%s)\n",
                 play_time_text(static_cast<long>(std::floor(args.start_s))).c_str(),
                 play_time_text(static_cast<long>(std::floor(length.length_s))).c_str());
    return false;
}

bool plan_end(const RenderPlayArgs& args, RenderEnd* end) {
    const bool one_song = args.words.back().find('*') == std::string::npos;
    if (args.seconds > 0) {
        if (args.start_s > 0 && one_song) {
            SongLength length;
            if (render_measure_song(args.words, RENDER_DEFAULT_LIMIT_SECONDS, true, &length) &&
                !start_within_song(args, length)) {
                return false;
            }
        }
        if (args.loops >= 0) {
            std::fputs("quelp-render: --loops and --seconds do not go together\n", stderr);
            return false;
        }
        end->at_s = args.seconds;
        end->fade_s = std::min(std::max(args.fade, 0.0), args.seconds);
        end->chosen = true;
        end->length_s = end->at_s;
        return true;
    }
    const std::string& song = args.words.back();
    if (song.find('*') != std::string::npos) return true;  // several songs: each plays to its end
    SongLength length;
    const bool measured = render_measure_song(args.words, RENDER_DEFAULT_LIMIT_SECONDS, true, &length);
    if (measured && !start_within_song(args, length)) return false;
    if (!measured || !length.loops_forever) {
        if ((args.loops >= 0 || args.fade >= 0) && length.ended && !args.quiet)
            std::fputs("quelp-render: the song ends by itself: it plays to its end, without --loops or --fade\n",
                       stderr);
        if (length.ended) end->length_s = length.start_s + length.length_s;
        return true;
    }
    const int passes = args.loops >= 0 ? args.loops : RENDER_DEFAULT_LOOPS;
    const double fade_s = args.fade >= 0 ? args.fade : RENDER_DEFAULT_FADE_SECONDS;
    const double wanted_s = length.start_s + length.intro_s + passes * length.pass_s + fade_s;
    if (wanted_s > RENDER_DEFAULT_LIMIT_SECONDS) {
        // Passes of hours (a loop count changed by hand) would render for
        // days: the render is held to the cap, as a song that never ends.
        if (!args.quiet) {
            std::fprintf(stderr, "quelp-render: the song loops forever (%.3f s before the loop, %.3f s a pass): "
                         "%d passes would last %.0f s; it is cut at %.0f s (--seconds asks for more)\n",
                         length.intro_s, length.pass_s, passes, wanted_s, RENDER_DEFAULT_LIMIT_SECONDS);
        }
        end->length_s = RENDER_DEFAULT_LIMIT_SECONDS;
        return true;
    }
    end->fade_s = fade_s;
    end->at_s = wanted_s;
    end->chosen = true;
    end->length_s = end->at_s;
    if (!args.quiet) {
        std::fprintf(stderr, "quelp-render: the song loops forever (%.3f s before the loop, %.3f s a pass): "
                     "%d passes and a %.1f s fade\n", length.intro_s, length.pass_s, passes, end->fade_s);
    }
    return true;
}

// The audio format the arguments ask for; false (with a message) when it
// cannot be written.
bool audio_format_of(const RenderPlayArgs& args, const std::string& kind, AudioFormat* f) {
    f->kind = kind;
    if (args.sample_rate > 0) f->sample_rate = args.sample_rate;
    if (!args.sample_format.empty()) f->sample = args.sample_format;
    std::string why;
    if (!audio_format_valid(*f, &why)) {
        std::fprintf(stderr, "quelp-render: %s\n", why.c_str());
        return false;
    }
    return true;
}

// The sinks' messages name the quelp program and the file they write, here
// the temporary one: the render tells them under its own name, with the
// file the user named.
struct RenderReport {
    std::string temp;
    std::string out;
};

void render_report(void* ctx, const char* message) {
    const auto& r = *static_cast<const RenderReport*>(ctx);
    std::string text = message;
    if (text.rfind("quelp: ", 0) == 0) text.erase(0, 7);
    for (size_t at = 0; !r.temp.empty() && (at = text.find(r.temp, at)) != std::string::npos; at += r.out.size())
        text.replace(at, r.temp.size(), r.out);
    std::fprintf(stderr, "quelp-render: %s\n", text.c_str());
}

double db(double level) { return level > 0 ? 20 * std::log10(level) : -INFINITY; }

void report_levels(const AudioStats& s, double gain_db, bool quiet) {
    if (s.limited_frames > 0) {
        std::fprintf(stderr,
                     "quelp-render: warning: at --gain %.1f the synth peaked at %+.1f dBFS; the limiter held it at "
                     "%.1f dBFS (%llu frames turned down; --gain %.1f would not need it)\n",
                     gain_db, db(s.peak_in), db(s.peak_out), static_cast<unsigned long long>(s.limited_frames),
                     std::floor((gain_db + db(AUDIO_CEILING) - db(s.peak_in)) * 10) / 10);
    } else if (!quiet) {
        std::fprintf(stderr, "quelp-render: peak %.1f dBFS\n", db(s.peak_out));
    }
}

// What a render will do, worked out from its arguments before anything is
// opened.
struct RenderPlan {
    std::string kind;  // "wav", "mid", "png", ...
    AudioFormat format;
    double gain_db = 0;
    std::string soundfonts;  // ':'-separated; empty: the synth's own choice
    RenderEnd end;
};

// The synth's level: --gain, else QUELP_GAIN, else the default; false (with
// a message) for a QUELP_GAIN that is not one.
bool plan_gain(const RenderPlayArgs& args, double* gain_db) {
    *gain_db = args.gain_db;
    if (args.gain_set) return true;
    const char* env = std::getenv("QUELP_GAIN");
    *gain_db = env && *env ? sinks_gain_db(env, NAN) : SYNTH_DEFAULT_GAIN_DB;
    if (!std::isnan(*gain_db)) return true;
    std::fprintf(stderr, "quelp-render: QUELP_GAIN needs dB from -60 to 40, not \"%s\"\n", env);
    return false;
}

// --soundfont (each over the ones before), else QUELP_SOUNDFONT.
std::string plan_soundfonts(const RenderPlayArgs& args) {
    if (args.soundfonts.empty()) {
        const SinkEnv env = sinks_environment();
        const auto it = env.find("QUELP_SOUNDFONT");
        return it != env.end() ? it->second : "";
    }
    std::string list;
    for (const std::string& font : args.soundfonts) list += (list.empty() ? "" : ":") + font;
    return list;
}

// Works the plan out; false (with a message) when the arguments do not make one.
bool plan_render(const RenderPlayArgs& args, RenderPlan* plan) {
    plan->kind = render_output_kind(args);
    if (is_audio(plan->kind)) {
        if (!audio_format_of(args, plan->kind, &plan->format) || !plan_gain(args, &plan->gain_db)) return false;
        plan->soundfonts = plan_soundfonts(args);
    } else if (args.sample_rate > 0 || !args.sample_format.empty() || args.gain_set) {
        std::fputs("quelp-render: --rate, --sample and --gain are for .wav, .flac and .ogg output\n", stderr);
        return false;
    }
    if (args.out == "-" && plan->kind != "txt" && plan->kind != "log" && isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "quelp-render: a .%s file is not written to a terminal (redirect standard output)\n",
                     plan->kind.c_str());
        return false;
    }
    return plan_end(args, &plan->end);
}

// The output of a render: its file, the sink that writes it and the
// messages told under the file's own name.
struct RenderSinks {
    RenderOutput output;
    RenderReport report;
    std::unique_ptr<MidiSink> sink;  // null for a picture of the screen
    SynthSink* synth = nullptr;      // the sink, when it is the synth
    NullSink picture_lines;          // a picture's lines: found as for any output, their bytes dropped
};

// Opens the output file and its sink; false (with a message, and nothing
// left) when it cannot be.
bool open_render(const RenderPlayArgs& args, const RenderPlan& plan, RenderSinks* s) {
    if (!render_output_begin(s->output, args.out, plan.kind)) return false;
    if (is_screen(plan.kind)) return true;
    s->report = RenderReport{s->output.temp, args.out};
    SinkRequest q;
    q.report = render_report;
    q.report_ctx = &s->report;
    if (is_audio(plan.kind)) {
        q.destination = "synth";
        q.synth.soundfonts = plan.soundfonts;
        q.synth.audio_path = s->output.temp;
        q.synth.audio_format = plan.format;
        q.synth.gain_db = plan.gain_db;
        q.synth.threads = args.threads > 0 ? args.threads : render_cores();
        q.synth.report = render_report;
        q.synth.report_ctx = &s->report;
    } else {
        q.destination = (plan.kind == "log" ? "log:" : "smf:") + s->output.temp;
        q.file_name = args.out;
    }
    SinkOpened o = sink_open(q);
    if (o.code == 0) {
        s->sink = std::move(o.sink);
        s->synth = o.synth;
        return true;
    }
    std::fprintf(stderr, "quelp-render: %s: %s\n", args.out.c_str(), sink_error_text(o.code));
    render_output_discard(s->output);
    return false;
}

// The progress of one song's render: the bar on a terminal, or lines to a
// batch's parent.
struct ProgressWatch {
    RenderProgress view;
    double length_s = -1;  // machine time at which the render ends; < 0: not known
    int fd = -1;           // a batch's pipe
    double next_s = 0;     // on the clock: the next line not before
    bool shown = false;
};

void show_progress(void* ctx, MachineTime at) {
    auto& w = *static_cast<ProgressWatch*>(ctx);
    const double now = render_clock_s();
    if (now < w.next_s) return;
    const double at_s = static_cast<double>(at) / static_cast<double>(TIME_UNITS_PER_SECOND);
    if (w.fd >= 0) {
        w.next_s = now + 0.2;
        render_progress_send(w.fd, 'T', at_s);
        return;
    }
    w.next_s = now + 0.1;
    w.view.music_s = at_s;
    w.view.left_s = w.length_s >= 0 ? std::max(w.length_s - at_s, 0.0) : -1;
    render_progress_draw(render_progress_text(w.view, now, render_terminal_width()));
    w.shown = true;
}

void watch_progress(const RenderPlayArgs& args, const RenderPlan& plan, RenderMachine& m, ProgressWatch* w) {
    w->length_s = plan.end.length_s;
    w->fd = args.progress_fd;
    if (w->fd >= 0) {
        render_progress_send(w->fd, 'L', w->length_s);
    } else if (args.quiet || !isatty(STDERR_FILENO)) {
        return;
    }
    w->view.started_s = render_clock_s();
    w->view.current = {render_song_stem(args.songs.front())};
    m.on_progress = show_progress;
    m.progress_ctx = w;
}

// Plays the song on the machine into the sinks: the player's exit code,
// with stopped_at_limit set when the render itself ended the song.
int run_render(const RenderPlayArgs& args, const RenderPlan& plan, RenderMachine& m, RenderSinks& s,
               bool* stopped_at_limit) {
    std::vector<std::string> words = args.words;
    render_machine_setup(m, words);
    MidiSink* lines = s.sink ? s.sink.get() : &s.picture_lines;
    render_machine_lines_to(m, lines);

    m.keep_screen = is_screen(plan.kind);
    m.start_skip = machine_time(args.start_s);
    m.time_limit = machine_time(plan.end.at_s);
    m.escape_at_limit = true;
    // The fade is at the output's times, which --start moves back.
    if (s.synth && plan.end.fade_s > 0) {
        s.synth->fade_out(machine_time(plan.end.at_s - plan.end.fade_s - args.start_s),
                          m.time_limit - m.start_skip);
    }
    ProgressWatch progress;
    watch_progress(args, plan, m, &progress);

    std::string program = m.keep_screen ? machine_program_dos_path(m) : "";
    bool stalled = false;
    int code = render_machine_run(m, words, m.keep_screen ? program.c_str() : nullptr, &stalled);
    *stopped_at_limit = !m.escape_at_limit;
    m.on_progress = nullptr;
    if (progress.shown) render_progress_clear();
    // The console also carries the play screen; of it only the exit's own
    // words are wanted here: the usage text, which is all a code 1 run
    // wrote, or the message of the code.
    if (code == 1 && !stalled) {
        std::fputs(render_transcript_utf8(m.transcript).c_str(), stderr);
    } else if (const char* message = exit_message(code)) {
        std::fprintf(stderr, "%s\n", render_transcript_utf8(message).c_str());
    }
    render_tell_folder(args.songs.front(), code);
    if (*stopped_at_limit) {
        if (plan.end.chosen) {
            if (code == 10) code = 0;
        } else {
            std::fprintf(stderr, "quelp-render: stopped after %.0f s of song (use --seconds to set the length)\n",
                         plan.end.at_s);
        }
    }
    return code;
}

// Ends the sinks and leaves the file in place when the song played and
// everything was written; the exit code of the render.
int finish_render(const RenderPlayArgs& args, const RenderPlan& plan, RenderMachine& m, RenderSinks& s, int code,
                  bool stopped_at_limit) {
    bool written = true;
    if (s.sink) {
        if (int r = s.sink->finish(m.now() - sinks_router().shift); r != 0) {
            std::fprintf(stderr, "quelp-render: %s: %s\n", args.out.c_str(), sink_error_text(r));
            written = false;
        }
    }
    if (m.keep_screen && code == 0 && !write_screen_output(m, s.output.temp, plan.kind)) {
        std::fprintf(stderr, "quelp-render: %s: %s\n", args.out.c_str(), sink_error_text(SINK_E_WRITE));
        written = false;
    }
    // Only a render that played its song (to its end, its loops or the
    // time asked for) leaves a file, and only its level is told.
    const bool played = code == 0 || (code == 10 && stopped_at_limit);
    if (s.synth && written && played) report_levels(s.synth->audio_stats(), plan.gain_db, args.quiet);
    sinks_finish(sinks_router(), m.now());
    machine_install(nullptr);
    if (played && written) return render_output_commit(s.output) ? code : 1;
    render_output_discard(s.output);
    return code == 0 ? 1 : code;
}

}  // namespace

int render_song(const RenderPlayArgs& args) {
    RenderPlan plan;
    if (!plan_render(args, &plan)) return 1;
    RenderSinks sinks;
    if (!open_render(args, plan, &sinks)) return 1;
    RenderMachine m;
    bool stopped_at_limit = false;
    const int code = run_render(args, plan, m, sinks, &stopped_at_limit);
    return finish_render(args, plan, m, sinks, code, stopped_at_limit);
}

int render_play_main(int argc, char** argv) {
    RenderPlayArgs args;
    if (int r = render_parse_args(argc, argv, &args, false); r != 0) return r;
    if (!args.out_dir.empty()) return render_batch(args);
    return render_song(args);
}
