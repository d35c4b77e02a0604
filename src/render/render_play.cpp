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
#include "platform/machine_start_up.h"
#include "platform/sim/sim_screen.h"
#include "platform/sinks/sink_log.h"
#include "platform/sinks/sink_smf.h"
#include "platform/sinks/sinks.h"
#include "render/render_args.h"
#include "render/render_length.h"
#include "render/render_machine.h"
#include "render/render_output.h"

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
};

// Works out the end; false (with a message) when the arguments do not fit.
bool plan_end(const RenderPlayArgs& args, RenderEnd* end) {
    if (args.seconds > 0) {
        if (args.loops >= 0) {
            std::fputs("quelp-render: --loops and --seconds do not go together\n", stderr);
            return false;
        }
        end->at_s = args.seconds;
        end->fade_s = std::min(std::max(args.fade, 0.0), args.seconds);
        end->chosen = true;
        return true;
    }
    const std::string& song = args.words.back();
    if (song.find('*') != std::string::npos) return true;  // several songs: each plays to its end
    SongLength length;
    if (!render_measure_song(args.words, RENDER_DEFAULT_LIMIT_SECONDS, true, &length) || !length.loops_forever) {
        if ((args.loops >= 0 || args.fade >= 0) && length.ended && !args.quiet)
            std::fputs("quelp-render: the song ends by itself: it plays to its end, without --loops or --fade\n",
                       stderr);
        return true;
    }
    const int passes = args.loops >= 0 ? args.loops : RENDER_DEFAULT_LOOPS;
    end->fade_s = args.fade >= 0 ? args.fade : RENDER_DEFAULT_FADE_SECONDS;
    end->at_s = length.start_s + length.intro_s + passes * length.pass_s + end->fade_s;
    end->chosen = true;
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

}  // namespace

int render_play_main(int argc, char** argv) {
    RenderPlayArgs args;
    if (int r = render_parse_args(argc, argv, &args, false); r != 0) return r;
    const std::string kind = render_output_kind(args);
    AudioFormat format;
    double gain_db = args.gain_db;
    if (is_audio(kind)) {
        if (!audio_format_of(args, kind, &format)) return 1;
        if (!args.gain_set) {
            const char* env = std::getenv("QUELP_GAIN");
            gain_db = env && *env ? sinks_gain_db(env, NAN) : SYNTH_DEFAULT_GAIN_DB;
            if (std::isnan(gain_db)) {
                std::fprintf(stderr, "quelp-render: QUELP_GAIN needs dB from -60 to 40, not \"%s\"\n", env);
                return 1;
            }
        }
    } else if (args.sample_rate > 0 || !args.sample_format.empty() || args.gain_set) {
        std::fputs("quelp-render: --rate, --sample and --gain are for .wav, .flac and .ogg output\n", stderr);
        return 1;
    }
    if (args.out == "-" && kind != "txt" && kind != "log" && isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "quelp-render: a .%s file is not written to a terminal (redirect standard output)\n",
                     kind.c_str());
        return 1;
    }
    RenderEnd end;
    if (!plan_end(args, &end)) return 1;

    RenderOutput output;
    if (!render_output_begin(output, args.out, kind)) return 1;

    RenderMachine m;
    render_machine_setup(m, args.words);
    SinkRouter& router = sinks_router();
    RenderReport report{output.temp, args.out};
    const SinkFileWatch watch{args.out, render_report, &report};
    std::unique_ptr<MidiSink> sink;
    SynthSink* synth = nullptr;
    int open_result = 0;
    if (is_audio(kind)) {
        auto s = std::make_unique<SynthSink>();
        SynthOptions o;
        const SinkEnv env = sinks_environment();
        if (auto it = env.find("QUELP_SOUNDFONT"); it != env.end()) o.soundfonts = it->second;
        o.audio_path = output.temp;
        o.audio_format = format;
        o.gain_db = gain_db;
        o.report = render_report;
        o.report_ctx = &report;
        open_result = s->open(o);
        synth = s.get();
        sink = std::move(s);
    } else if (!is_screen(kind)) {
        std::FILE* f = std::fopen(output.temp.c_str(), "wb");
        if (!f) {
            open_result = SINK_E_OPEN;
        } else if (kind == "log") {
            sink = std::make_unique<LogSink>(f, watch);
        } else {
            sink = std::make_unique<SmfSink>(f, watch);
        }
    }
    if (open_result != 0) {
        std::fprintf(stderr, "quelp-render: %s: %s\n", args.out.c_str(), sink_error_text(open_result));
        render_output_discard(output);
        machine_install(nullptr);
        return 1;
    }
    // A picture of the screen takes every line and drops its bytes, so the
    // interfaces are found as for any other output.
    NullSink picture_lines;
    MidiSink* lines = sink ? sink.get() : &picture_lines;
    for (int i = 0; i < MIDI_LINE_COUNT; ++i) sinks_route(router, static_cast<MidiLine>(i), lines);
    sinks_install(router, m.bus);

    m.keep_screen = is_screen(kind);
    m.time_limit = machine_time(end.at_s);
    m.escape_at_limit = true;
    m.progress = !args.quiet && isatty(STDERR_FILENO);
    if (synth && end.fade_s > 0) synth->fade_out(machine_time(end.at_s - end.fade_s), m.time_limit);

    std::string program = m.keep_screen ? machine_program_dos_path(m) : "";
    bool stalled = false;
    int code = render_machine_run(m, args.words, m.keep_screen ? program.c_str() : nullptr, &stalled);
    const bool stopped_at_limit = !m.escape_at_limit;
    if (m.shown) std::fputc('\n', stderr);
    // The console also carries the play screen; of it only the exit's own
    // words are wanted here: the usage text, which is all a code 1 run
    // wrote, or the message of the code.
    if (code == 1 && !stalled) {
        std::fputs(render_transcript_utf8(m.transcript).c_str(), stderr);
    } else if (const char* message = exit_message(code)) {
        std::fprintf(stderr, "%s\n", render_transcript_utf8(message).c_str());
    }
    if (stopped_at_limit) {
        if (end.chosen) {
            if (code == 10) code = 0;
        } else {
            std::fprintf(stderr, "quelp-render: stopped after %.0f s of song (use --seconds to set the length)\n",
                         end.at_s);
        }
    }
    bool written = true;
    if (sink) {
        if (int r = sink->finish(m.now()); r != 0) {
            std::fprintf(stderr, "quelp-render: %s: %s\n", args.out.c_str(), sink_error_text(r));
            written = false;
        }
    }
    if (m.keep_screen && code == 0 && !write_screen_output(m, output.temp, kind)) {
        std::fprintf(stderr, "quelp-render: %s: %s\n", args.out.c_str(), sink_error_text(SINK_E_WRITE));
        written = false;
    }
    // Only a render that played its song (to its end, its loops or the
    // time asked for) leaves a file, and only its level is told.
    const bool played = code == 0 || (code == 10 && stopped_at_limit);
    if (synth && written && played) report_levels(synth->audio_stats(), gain_db, args.quiet);
    sinks_finish(router, m.now());
    machine_install(nullptr);
    if (played && written) {
        if (!render_output_commit(output)) return 1;
        return code;
    }
    render_output_discard(output);
    return code == 0 ? 1 : code;
}
