#include "sinks/sinks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sinks/sink_alsa.h"
#include "sinks/sink_jack.h"
#include "sinks/sink_log.h"
#include "sinks/sink_open.h"
#include "sinks/sink_queue.h"
#include "sinks/sink_smf.h"

namespace {

// One line's messages to several sinks (quelp-render with more than one output).
class TeeSink : public MidiSink {
public:
    TeeSink(MidiSink* a, MidiSink* b) : a_(a), b_(b) {}
    void take(const MidiMessage& m) override {
        a_->take(m);
        b_->take(m);
    }
    void settle(int64_t timeout_us) override {
        a_->settle(timeout_us);
        b_->settle(timeout_us);
    }

private:
    MidiSink* a_;
    MidiSink* b_;
};

void say(const SinkRouter& r, const std::string& message) {
    if (r.report) {
        r.report(r.report_ctx, message.c_str());
    } else {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
}

std::string env_value(const SinkEnv& env, const std::string& name, const std::string& fallback) {
    auto it = env.find(name);
    return it == env.end() || it->second.empty() ? fallback : it->second;
}


std::string lower_extension(const char* path) {
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    if (!dot || (slash && slash > dot)) return "";
    std::string ext = dot;
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext;
}

void forward_report(void* ctx, const char* message) { say(*static_cast<SinkRouter*>(ctx), message); }

SynthOptions synth_options(SinkRouter& r, const SinkEnv& env) {
    SynthOptions o;
    o.soundfonts = env_value(env, "QUELP_SOUNDFONT", "");
    o.audio_driver = env_value(env, "QUELP_AUDIO_DRIVER", "");
    const std::string gain = env_value(env, "QUELP_GAIN", "");
    o.gain_db = sinks_gain_db(gain, NAN);
    if (std::isnan(o.gain_db)) {
        if (!gain.empty()) say(r, "quelp: QUELP_GAIN needs dB from -60 to 40, not \"" + gain + "\"; the synth plays at -3 dB");
        o.gain_db = SYNTH_DEFAULT_GAIN_DB;
    }
    std::string rate = env_value(env, "QUELP_SAMPLE_RATE", "");
    if (!rate.empty()) {
        char* end = nullptr;
        long hz = std::strtol(rate.c_str(), &end, 10);
        if (*end == 0 && hz >= 22050 && hz <= 192000) {
            o.sample_rate = static_cast<uint32_t>(hz);
        } else {
            say(r, "quelp: QUELP_SAMPLE_RATE needs a rate in Hz from 22050 to 192000, not \"" + rate +
                       "\"; the synth plays at " + std::to_string(SYNTH_SAMPLE_RATE) + " Hz");
        }
    }
    o.clock = r.clock;
    o.report = forward_report;
    o.report_ctx = &r;
    return o;
}

// On the host machine a sink that writes files or may block in a library
// works on its own thread; on the sim machine it runs inline.
std::unique_ptr<MidiSink> off_thread(const SinkRouter& r, std::unique_ptr<MidiSink> sink, QueueWake wake) {
    if (!r.threaded) return sink;
    return std::make_unique<QueuedSink>(std::move(sink), wake);
}

// Opens one destination; null when it cannot be (the reason in `why`).
std::unique_ptr<MidiSink> open_destination(SinkRouter& r, const SinkEnv& env, const std::string& value,
                                           const std::vector<MidiLine>& lines, std::string& why) {
    SinkRequest q;
    q.destination = value;
    if (value == "synth") q.synth = synth_options(r, env);
    q.report = forward_report;
    q.report_ctx = &r;
    q.lines = lines;
    q.clock = r.clock;
    SinkOpened o = sink_open(q);
    why = o.why;
    if (o.unusable) r.unusable = true;
    if (o.takes_stdout) r.stdout_taken = true;
    // Without a SoundFont the synth is silent but still there (the user
    // was told); without FluidSynth there is nothing to route to.
    if (!o.sink || (o.code != 0 && o.code != SINK_E_SOUNDFONT)) return nullptr;
    return o.wants_thread ? off_thread(r, std::move(o.sink), o.wake) : std::move(o.sink);
}

void deliver(SinkRouter& r, const MidiMessage& m) {
    if (r.observer.seen) r.observer.seen(r.observer.ctx, m);
    if (MidiSink* sink = r.lines[midi_stream_line(static_cast<MidiStream>(m.stream))]) sink->take(m);
}

bool is_note_message(const MidiMessage& m) {
    if (m.kind != MIDI_MSG_CHANNEL || m.length == 0) return false;
    const uint8_t kind = m.bytes[0] & 0xF0;
    return kind == 0x80 || kind == 0x90 || kind == 0xA0;
}

bool is_note_off(const MidiMessage& m) {
    if (m.kind != MIDI_MSG_CHANNEL || m.length < 3) return false;
    const uint8_t kind = m.bytes[0] & 0xF0;
    return kind == 0x80 || (kind == 0x90 && m.bytes[2] == 0);
}

bool note_sounding(const SinkRouter& r, const MidiMessage& m) {
    if (m.stream >= MIDI_STREAM_COUNT) return true;
    const uint8_t key = m.bytes[1] & 0x7F;
    return (r.sounding[m.stream][m.bytes[0] & 0x0F][key >> 3] & (1u << (key & 7))) != 0;
}

// Keeps the notes sounding and the sustain pedal of each channel.
void track_notes(SinkRouter& r, const MidiMessage& m) {
    if (m.kind != MIDI_MSG_CHANNEL || m.length < 3 || m.stream >= MIDI_STREAM_COUNT) return;
    const uint8_t kind = m.bytes[0] & 0xF0, ch = m.bytes[0] & 0x0F, key = m.bytes[1] & 0x7F;
    uint8_t* notes = r.sounding[m.stream][ch];
    if (kind == 0x90 && m.bytes[2] != 0) {
        notes[key >> 3] = static_cast<uint8_t>(notes[key >> 3] | 1u << (key & 7));
    } else if (kind == 0x80 || kind == 0x90) {
        notes[key >> 3] = static_cast<uint8_t>(notes[key >> 3] & ~(1u << (key & 7)));
    } else if (kind == 0xB0 && key == 64) {
        r.sustain[m.stream][ch] = m.bytes[2];
    } else if (kind == 0xB0 && (key == 120 || key == 123)) {
        for (int i = 0; i < 16; ++i) notes[i] = 0;
    }
}

void router_message(void* ctx, const MidiMessage& m) {
    auto* r = static_cast<SinkRouter*>(ctx);
    if (r->muted) return;
    if (!r->holding) {
        track_notes(*r, m);
        deliver(*r, m);
        return;
    }
    MidiMessage out = m;
    // Messages dropped around it: the status byte is always sent again.
    out.running_status = false;
    if (r->hold_open && is_note_message(m)) return;
    if (m.at >= r->hold_until) {
        out.at -= r->shift;
        out.last_at -= r->shift;
    } else if (m.at >= r->hold_from) {
        if (is_note_message(m)) return;
        out.at = out.last_at = r->hold_from - r->shift_before;
    } else {
        out.at -= r->shift_before;
        out.last_at -= r->shift_before;
    }
    // The end of a note that was held back, or was silenced at the seek.
    if (is_note_off(out) && !note_sounding(*r, out)) return;
    track_notes(*r, out);
    deliver(*r, out);
}

void router_put(void* ctx, MidiLine line, uint8_t byte, MachineTime at) {
    sinks_put(*static_cast<SinkRouter*>(ctx), line, byte, at);
}

void ready_streams(SinkRouter& r) {
    if (r.streams_ready) return;
    midi_streams_init(r.streams, router_message, &r);
    r.streams_ready = true;
}

}  // namespace

double sinks_gain_db(const std::string& value, double fallback) {
    if (value.empty()) return fallback;
    char* end = nullptr;
    const double db = std::strtod(value.c_str(), &end);
    if (end == value.c_str() || *end != 0 || !(db >= -60 && db <= 40)) return fallback;
    return db;
}

const char* sinks_line_variable(MidiLine line) {
    switch (line) {
    case MIDI_LINE_MPU98: return "QUELP_SINK_MPU";
    case MIDI_LINE_SMPU_A: return "QUELP_SINK_SMPU_A";
    case MIDI_LINE_SMPU_B: return "QUELP_SINK_SMPU_B";
    case MIDI_LINE_SB16: return "QUELP_SINK_SB16";
    case MIDI_LINE_SERIAL: return "QUELP_SINK_SERIAL";
    default: return "QUELP_SINK";
    }
}

SinkEnv sinks_environment() {
    SinkEnv env;
    std::vector<const char*> names = {"QUELP_SINK", "QUELP_SOUNDFONT", "QUELP_AUDIO_DRIVER", "QUELP_GAIN",
                                      "QUELP_SAMPLE_RATE"};
    for (int i = 0; i < MIDI_LINE_COUNT; ++i) names.push_back(sinks_line_variable(static_cast<MidiLine>(i)));
    for (const char* name : names) {
        if (const char* v = std::getenv(name)) env[name] = v;
    }
    return env;
}

void sinks_configure(SinkRouter& r, const SinkEnv& env) {
    sinks_finish(r, 0);
    std::string fallback = env_value(env, "QUELP_SINK", "synth");
    // Destination of each line, then each destination opened once for all its lines.
    std::map<std::string, std::vector<MidiLine>> wanted;
    for (int i = 0; i < MIDI_LINE_COUNT; ++i) {
        auto line = static_cast<MidiLine>(i);
        std::string value = env_value(env, sinks_line_variable(line), fallback);
        if (value != "none") wanted[value].push_back(line);
    }
    for (auto& [value, lines] : wanted) {
        std::string why;
        const bool unusable_before = r.unusable;
        r.unusable = false;
        std::unique_ptr<MidiSink> sink = open_destination(r, env, value, lines, why);
        if (!sink && r.unusable) {
            say(r, "quelp: " + value + ": " + why);  // the program ends on it
            continue;
        }
        r.unusable = unusable_before;
        if (!sink) {
            std::string names;
            for (MidiLine line : lines) names += (names.empty() ? "" : ", ") + std::string(midi_line_name(line));
            say(r, "quelp: " + why + "; " + names + (lines.size() > 1 ? " go" : " goes") + " to none");
            continue;
        }
        for (MidiLine line : lines) {
            r.lines[line] = sink.get();
            r.destination[line] = value;
        }
        r.owned.push_back(std::move(sink));
    }
    ready_streams(r);
}

void sinks_configure_from_environment(SinkRouter& r) { sinks_configure(r, sinks_environment()); }

int sinks_add_output_file(SinkRouter& r, const char* path, const SinkEnv& env) {
    std::string ext = lower_extension(path);
    SinkRequest q;
    if (ext == ".wav" || ext == ".flac" || ext == ".ogg") {
        q.destination = "synth";
        q.synth = synth_options(r, env);
        q.synth.audio_path = path;
        q.synth.audio_format.kind = ext.substr(1);
    } else if (ext == ".mid" || ext == ".midi" || ext == ".log") {
        q.destination = (ext == ".log" ? "log:" : "smf:") + std::string(path);
        q.report = forward_report;
        q.report_ctx = &r;
    } else {
        return SINK_E_EXTENSION;
    }
    SinkOpened o = sink_open(q);
    if (o.code != 0) return o.code;
    std::unique_ptr<MidiSink> sink = std::move(o.sink);
    for (int i = 0; i < MIDI_LINE_COUNT; ++i) {
        if (!r.lines[i]) {
            r.lines[i] = sink.get();
        } else {
            auto tee = std::make_unique<TeeSink>(r.lines[i], sink.get());
            r.lines[i] = tee.get();
            r.owned.push_back(std::move(tee));
        }
    }
    r.owned.push_back(std::move(sink));
    ready_streams(r);
    return 0;
}

void sinks_route(SinkRouter& r, MidiLine line, MidiSink* sink) {
    if (line < MIDI_LINE_COUNT) r.lines[line] = sink;
    ready_streams(r);
}

void sinks_put(SinkRouter& r, MidiLine line, uint8_t byte, MachineTime at) {
    ready_streams(r);
    midi_streams_put(r.streams, line, byte, at);
}

void sinks_end_lines(SinkRouter& r) {
    if (r.streams_ready) midi_streams_end(r.streams);
}

MidiTap sinks_tap(SinkRouter& r) {
    ready_streams(r);
    MidiTap tap;
    tap.ctx = &r;
    tap.put = router_put;
    return tap;
}

bool sinks_router_line_connected(const SinkRouter& r, MidiLine line) {
    return line < MIDI_LINE_COUNT && r.lines[line] != nullptr;
}

int sinks_finish(SinkRouter& r, MachineTime end) {
    sinks_end_lines(r);
    end -= r.shift;
    r.holding = false;
    r.hold_open = false;
    r.muted = false;
    r.shift = 0;
    std::memset(r.sounding, 0, sizeof r.sounding);
    std::memset(r.sustain, 0, sizeof r.sustain);
    r.unusable = false;
    r.streams_ready = false;  // the next routing starts with fresh parsers
    for (MidiSink*& line : r.lines) line = nullptr;
    for (std::string& d : r.destination) d.clear();
    int first = 0;
    for (auto& sink : r.owned) {
        int result = sink->finish(end);
        if (first == 0) first = result;
    }
    r.owned.clear();
    return first;
}

void sinks_settle(SinkRouter& r, int64_t timeout_us) {
    for (MidiSink* line : r.lines) {
        if (line) line->settle(timeout_us);
    }
    for (auto& sink : r.owned) sink->settle(timeout_us);
}

SinkRouter& sinks_router() {
    static SinkRouter router;
    return router;
}

bool sinks_line_connected(MidiLine line) { return sinks_router_line_connected(sinks_router(), line); }

void sinks_send_message(SinkRouter& r, MidiLine line, const uint8_t* bytes, uint32_t length, MachineTime at) {
    if (line >= MIDI_LINE_COUNT || !r.lines[line] || length == 0) return;
    MidiMessage m{};
    m.kind = bytes[0] == 0xF0 ? MIDI_MSG_SYSEX : MIDI_MSG_CHANNEL;
    for (int i = 0; i < MIDI_STREAM_COUNT; ++i) {
        if (midi_stream_line(static_cast<MidiStream>(i)) == line) {
            m.stream = static_cast<uint8_t>(i);
            break;
        }
    }
    m.bytes = bytes;
    m.length = length;
    m.at = m.last_at = at;
    r.lines[line]->take(m);
}

void sinks_hold_notes(SinkRouter& r, MachineTime from, MachineTime until, bool open) {
    if (until <= from) return;
    ready_streams(r);
    const MachineTime at = from - r.shift;
    for (int stream = 0; stream < MIDI_STREAM_COUNT; ++stream) {
        for (int ch = 0; ch < 16; ++ch) {
            uint8_t* notes = r.sounding[stream][ch];
            const uint8_t pedal = r.sustain[stream][ch];
            bool any = pedal >= 64;
            for (int i = 0; i < 16; ++i) any = any || notes[i] != 0;
            if (!any) continue;
            auto send = [&](uint8_t status, uint8_t a, uint8_t b) {
                const uint8_t bytes[3] = {status, a, b};
                MidiMessage m{};
                m.kind = MIDI_MSG_CHANNEL;
                m.stream = static_cast<uint8_t>(stream);
                m.bytes = bytes;
                m.length = 3;
                m.at = m.last_at = at;
                deliver(r, m);
            };
            // The pedal lets go of the notes it holds, and comes back down after.
            if (pedal >= 64) send(static_cast<uint8_t>(0xB0 | ch), 64, 0);
            for (int key = 0; key < 128; ++key) {
                if (notes[key >> 3] & (1u << (key & 7))) send(static_cast<uint8_t>(0x80 | ch), static_cast<uint8_t>(key), 0);
            }
            for (int i = 0; i < 16; ++i) notes[i] = 0;
            if (pedal >= 64) send(static_cast<uint8_t>(0xB0 | ch), 64, pedal);
        }
    }
    r.holding = true;
    r.hold_open = open;
    r.shift_before = r.shift;
    r.hold_from = from;
    r.hold_until = until;
    r.shift += until - from;
}

void sinks_end_hold(SinkRouter& r) { r.hold_open = false; }

void sinks_mute(SinkRouter& r, bool muted) { r.muted = muted; }
