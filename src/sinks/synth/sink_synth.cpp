#include "sinks/synth/sink_synth.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

#include "common/log.h"
#include "sinks/sink_alsa.h"
#include "sinks/synth/synth_live.h"
#include "sinks/synth/synth_module.h"
#include "sinks/synth/synth_offline.h"
#include "sinks/synth/synth_preload.h"

struct SynthState {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    bool offline = false;
    uint32_t rate = SYNTH_SAMPLE_RATE;
    AudioFile audio;
    std::unique_ptr<SynthOffline> modules;  // offline: the two modules rendering into the file
    int fonts_loaded = 0;                   // offline
    uint64_t rendered = 0;  // frames asked of the modules
    uint64_t end_frame = UINT64_MAX;  // a fade-out ends the file here
    std::unique_ptr<SynthLive> live;  // playing to a sound device
    std::unique_ptr<SynthPreload> preload;  // live: the songs' programs loaded before they play
    bool fonts_found = false;         // live: one of the SoundFonts is there to load
    double level_db = SYNTH_DEFAULT_GAIN_DB;  // live: the level, dB against FluidSynth's default gain
    float left[1024];
    float right[1024];
};

namespace {

bool file_exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// SoundFonts (and DLS files) are RIFF files; a folder or a missing file is none.
bool is_riff_file(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char head[4] = {};
    const bool riff = std::fread(head, 1, sizeof head, f) == sizeof head && std::memcmp(head, "RIFF", 4) == 0;
    std::fclose(f);
    return riff;
}

// FluidSynth's own messages would land on the player's screen: they become
// device warnings (shown with QUELP_DEBUG).
void fluid_to_warning(int level, const char* message, void*) {
    dev_warn("fluidsynth (%d): %s", level, message);
}

void route_fluid_log() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO}) {
            fluid_set_log_function(level, fluid_to_warning, nullptr);
        }
        // Debug messages come with every program change and sample the
        // synth loads, some on the sound device's thread: not even formatted.
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    });
}

void say(const SynthOptions& o, const char* message) {
    if (o.report) {
        o.report(o.report_ctx, message);
    } else {
        std::fprintf(stderr, "%s\n", message);
    }
}

// Frames of audio from power-on to machine time t.
uint64_t frames_at(MachineTime t, uint32_t rate) {
    if (t <= 0) return 0;
    return static_cast<uint64_t>(t / TIME_UNITS_PER_SECOND) * rate +
           static_cast<uint64_t>(t % TIME_UNITS_PER_SECOND * rate / TIME_UNITS_PER_SECOND);
}

// The offline frame a message at `frame` plays at: none past a fade's end.
uint64_t offline_frame(const SynthState& s, uint64_t frame) { return frame < s.end_frame ? frame : s.end_frame; }

std::vector<std::string> split_paths(const std::string& list) {
    std::vector<std::string> paths;
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) paths.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return paths;
}

void say_no_soundfont(const SynthOptions& o, const std::string& list, bool offline) {
    std::string message = "quelp: no SoundFont could be loaded from " + list +
                          (offline ? "" : "; the built-in synth is silent") + " (--soundfont FILE or QUELP_SOUNDFONT)";
    say(o, message.c_str());
}

}  // namespace

double synth_gain_factor(double gain_db) { return SYNTH_DEFAULT_GAIN * std::pow(10.0, gain_db / 20.0); }

std::string synth_default_soundfonts() {
    const std::string dir = "/usr/share/sounds/sf2/";
    std::string gm = file_exists(dir + "default-GM.sf2") ? dir + "default-GM.sf2" : dir + "FluidR3_GM.sf2";
    if (file_exists(dir + "FluidR3_GS.sf2")) gm += ":" + dir + "FluidR3_GS.sf2";
    return gm;
}

SynthSink::SynthSink() : s_(std::make_unique<SynthState>()) {}

SynthSink::~SynthSink() {
    if (s_->preload) synth_preload_stop(*s_->preload);
    if (s_->live) synth_live_stop(*s_->live);
    if (s_->synth) delete_fluid_synth(s_->synth);
    if (s_->settings) delete_fluid_settings(s_->settings);
}

int SynthSink::open(const SynthOptions& o) {
    route_fluid_log();
    alsa_quiet_library_errors();
    SynthState& s = *s_;
    s.offline = !o.audio_path.empty();
    if (s.offline) s.rate = static_cast<uint32_t>(o.audio_format.sample_rate);
    if (!s.offline && o.sample_rate) s.rate = o.sample_rate;
    s.settings = new_fluid_settings();
    if (!s.settings) return SINK_E_SYNTH;
    fluid_settings_setint(s.settings, "synth.midi-channels", 2 * CHANNELS_PER_MODULE);
    fluid_settings_setstr(s.settings, "synth.midi-bank-select", "gs");
    fluid_settings_setnum(s.settings, "synth.sample-rate", s.rate);
    // Live, the level is the synth's own (any dB, changed while it plays)
    // in front of the limiter; FluidSynth keeps its default gain.
    fluid_settings_setnum(s.settings, "synth.gain", s.offline ? synth_gain_factor(o.gain_db) : SYNTH_DEFAULT_GAIN);
    s.level_db = o.gain_db;
    std::string list = o.soundfonts.empty() ? synth_default_soundfonts() : o.soundfonts;
    std::vector<std::string> fonts = split_paths(list);

    if (!s.offline) {
        // A preset's samples load when a part selects it, and stay while one
        // does or the preloader pins it: a fraction of the fonts' samples.
        // The preloader pins from its own thread while the device's thread
        // plays: FluidSynth's lock keeps them apart. No memory locking: it
        // would be a system call on the device's thread for each sample
        // loaded there (and past the user's small lock limit it fails anyway).
        fluid_settings_setint(s.settings, "synth.dynamic-sample-loading", 1);
        fluid_settings_setint(s.settings, "synth.threadsafe-api", 1);
        fluid_settings_setint(s.settings, "synth.lock-memory", 0);
        // The fonts load later, on threads of their own: a file no loader
        // can read is left out now, so the user is told when none is left
        // (and no loader writes its complaints over the screen).
        std::vector<std::string> usable;
        for (const std::string& path : fonts) {
            if (is_riff_file(path)) usable.push_back(path);
        }
        s.fonts_found = !usable.empty();
        std::string why;
        s.live = synth_live_start(s.settings, o.audio_driver, usable, o.clock, &why);
        if (s.live) s.live->level.store(static_cast<float>(std::pow(10.0, s.level_db / 20.0)));
        if (!s.live && o.audio_driver.empty()) {
            const std::string reason = why.empty() ? "" : " (" + why + ")";
            say(o, ("quelp: no sound device" + reason + "; the built-in synth is silent").c_str());
        } else if (!s.live && why.empty()) {
            say(o, "quelp: no sound device; the built-in synth is silent");
        } else if (!s.live) {
            say(o, ("quelp: the built-in synth is silent: QUELP_AUDIO_DRIVER=" + o.audio_driver + ": " + why).c_str());
        }
        if (s.live) s.preload = synth_preload_start(*s.live, true);
        if (!s.fonts_found) {
            say_no_soundfont(o, list, false);
            return SINK_E_SOUNDFONT;
        }
        return 0;
    }

    std::string why;
    if (audio_file_open(s.audio, o.audio_path.c_str(), o.audio_format, &why) != 0) {
        say(o, ("quelp: " + o.audio_path + ": " + why).c_str());
        return SINK_E_OPEN;
    }
    s.modules = std::make_unique<SynthOffline>();
    SynthOfflineOptions offline;
    offline.rate = s.rate;
    offline.gain = synth_gain_factor(o.gain_db);
    offline.fonts = fonts;
    offline.threads = o.threads;
    s.fonts_loaded = s.modules->open(offline, &s.audio);
    if (s.fonts_loaded < 0) return SINK_E_SYNTH;
    if (s.fonts_loaded == 0) {
        say_no_soundfont(o, list, true);
        return SINK_E_SOUNDFONT;
    }
    return 0;
}

bool SynthSink::has_audio() const { return s_->live != nullptr; }

std::string SynthSink::audio_driver_name() const {
    char* name = nullptr;
    if (!s_->live || fluid_settings_dupstr(s_->settings, "audio.driver", &name) != FLUID_OK || !name) return "";
    std::string result = name;
    fluid_free(name);
    return result;
}

bool SynthSink::has_soundfont() const {
    if (!s_->offline) return s_->fonts_found;  // they load on a thread of their own
    return s_->fonts_loaded > 0;
}

void SynthSink::take(const MidiMessage& m) {
    if (s_->live) {
        synth_live_take(*s_->live, m);
        return;
    }
    if (!s_->modules || !audio_file_is_open(s_->audio)) return;
    s_->rendered = std::max(s_->rendered, offline_frame(*s_, frames_at(m.last_at, s_->rate)));
    s_->modules->take(s_->rendered, m);
}

int SynthSink::finish(MachineTime end) {
    SynthState& s = *s_;
    if (!s.offline) {
        if (s.preload) synth_preload_stop(*s.preload);
        s.preload.reset();
        if (s.live) synth_live_stop(*s.live);
        s.live.reset();
        return 0;
    }
    if (!s.modules || !audio_file_is_open(s.audio)) return SINK_E_WRITE;
    uint64_t last = frames_at(end, s.rate) > s.rendered ? frames_at(end, s.rate) : s.rendered;
    s.modules->finish(offline_frame(s, last + uint64_t{s.rate} * SYNTH_TAIL_MS / 1000));
    return audio_file_close(s.audio);
}

void SynthSink::preload_song(const SynthPreloadAsk& ask) {
    if (s_->preload) synth_preload_song(*s_->preload, ask);
}

void SynthSink::fade_out(MachineTime from, MachineTime to) {
    SynthState& s = *s_;
    s.end_frame = frames_at(to, s.rate);
    audio_file_fade(s.audio, frames_at(from, s.rate), s.end_frame);
}

AudioStats SynthSink::audio_stats() const { return audio_file_stats(s_->audio); }

double SynthSink::level_db() const { return s_->level_db; }

void SynthSink::set_level_db(double db) {
    s_->level_db = db;
    if (s_->live) s_->live->level.store(static_cast<float>(std::pow(10.0, db / 20.0)), std::memory_order_relaxed);
}
