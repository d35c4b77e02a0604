#include "platform/sinks/sink_synth.h"

#include <fluidsynth.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>

#include "platform/log.h"
#include "platform/sinks/sink_alsa.h"

struct SynthState {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_audio_driver_t* driver = nullptr;
    bool offline = false;
    uint32_t rate = SYNTH_SAMPLE_RATE;
    AudioFile audio;
    uint64_t rendered = 0;  // frames written to the audio file
    uint64_t end_frame = UINT64_MAX;  // a fade-out ends the file here
    float left[1024];
    float right[1024];
};

namespace {

constexpr int CHANNELS_PER_MODULE = 16;

bool file_exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// FluidSynth's own messages would land on the player's screen: they become
// device warnings (shown with QUELP_DEBUG).
void fluid_to_warning(int level, const char* message, void*) {
    dev_warn("fluidsynth (%d): %s", level, message);
}

void route_fluid_log() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
            fluid_set_log_function(level, fluid_to_warning, nullptr);
        }
    });
}

void say(const SynthOptions& o, const char* message) {
    if (o.report) {
        o.report(o.report_ctx, message);
    } else {
        std::fprintf(stderr, "%s\n", message);
    }
}

// What a GS module does on GS reset or GM System On, for its own 16 parts:
// sounds off, controllers, programs and the rhythm part back to power-on.
// FluidSynth's own handling resets all 32 channels (both modules) and GM On
// would switch it out of GS bank-select mode, so these never reach it.
void reset_module(fluid_synth_t* synth, int module) {
    for (int i = 0; i < CHANNELS_PER_MODULE; ++i) {
        int ch = module * CHANNELS_PER_MODULE + i;
        bool drum = i == 9;
        fluid_synth_all_sounds_off(synth, ch);
        fluid_synth_set_channel_type(synth, ch, drum ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC);
        fluid_synth_cc(synth, ch, 121, 0);  // reset all controllers
        fluid_synth_cc(synth, ch, 7, 100);
        fluid_synth_cc(synth, ch, 10, 64);
        fluid_synth_cc(synth, ch, 91, 40);
        fluid_synth_cc(synth, ch, 93, 0);
        fluid_synth_pitch_wheel_sens(synth, ch, 2);
        fluid_synth_bank_select(synth, ch, drum ? 128 : 0);
        fluid_synth_program_change(synth, ch, 0);
    }
}

// Roland "use for rhythm part": address 40 1x 15, x = 0 part 10, 1-9 parts
// 1-9, A-F parts 11-16.
void set_rhythm_part(fluid_synth_t* synth, int module, uint8_t block, uint8_t value) {
    int part = block == 0 ? 9 : block <= 9 ? block - 1 : block;
    int ch = module * CHANNELS_PER_MODULE + part;
    bool drum = value != 0;
    fluid_synth_set_channel_type(synth, ch, drum ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC);
    fluid_synth_bank_select(synth, ch, drum ? 128 : 0);
    fluid_synth_program_change(synth, ch, 0);
}

void play_exclusive(fluid_synth_t* synth, int module, const uint8_t* m, uint32_t length) {
    const uint8_t* d = m + 1;  // without F0 and F7
    uint32_t n = length - 2;
    bool gm_mode = n >= 4 && d[0] == 0x7E && d[2] == 0x09 && d[3] >= 1 && d[3] <= 3;
    bool roland_dt1 = n >= 8 && d[0] == 0x41 && d[2] == 0x42 && d[3] == 0x12;
    bool gs_reset = roland_dt1 && ((d[4] == 0x40 && d[5] == 0x00 && d[6] == 0x7F) ||
                                   (d[4] == 0x00 && d[5] == 0x00 && d[6] == 0x7F));
    bool xg_reset = n >= 7 && d[0] == 0x43 && (d[1] & 0xF0) == 0x10 && d[2] == 0x4C && d[3] == 0x00 &&
                    d[4] == 0x00 && d[5] == 0x7E;
    if (gm_mode || gs_reset || xg_reset) {
        reset_module(synth, module);
        return;
    }
    if (roland_dt1 && d[4] == 0x40 && (d[5] & 0xF0) == 0x10 && d[6] == 0x15) {
        set_rhythm_part(synth, module, d[5] & 0x0F, d[7]);
        return;
    }
    fluid_synth_sysex(synth, reinterpret_cast<const char*>(d), static_cast<int>(n), nullptr, nullptr,
                      nullptr, 0);
}

void play_channel(fluid_synth_t* synth, int module, const uint8_t* m) {
    int ch = module * CHANNELS_PER_MODULE + (m[0] & 0x0F);
    switch (m[0] & 0xF0) {
    case 0x80: fluid_synth_noteoff(synth, ch, m[1]); break;
    case 0x90: fluid_synth_noteon(synth, ch, m[1], m[2]); break;  // velocity 0 is a note-off
    case 0xA0: fluid_synth_key_pressure(synth, ch, m[1], m[2]); break;
    case 0xB0: fluid_synth_cc(synth, ch, m[1], m[2]); break;
    case 0xC0: fluid_synth_program_change(synth, ch, m[1]); break;
    case 0xD0: fluid_synth_channel_pressure(synth, ch, m[1]); break;
    case 0xE0: fluid_synth_pitch_bend(synth, ch, m[1] | m[2] << 7); break;
    default: break;
    }
}

// Frames of audio from power-on to machine time t.
uint64_t frames_at(MachineTime t, uint32_t rate) {
    if (t <= 0) return 0;
    return static_cast<uint64_t>(t / TIME_UNITS_PER_SECOND) * rate +
           static_cast<uint64_t>(t % TIME_UNITS_PER_SECOND * rate / TIME_UNITS_PER_SECOND);
}

void render_to(SynthState& s, uint64_t frame) {
    frame = frame < s.end_frame ? frame : s.end_frame;
    while (s.rendered < frame) {
        uint64_t n = frame - s.rendered < 1024 ? frame - s.rendered : 1024;
        fluid_synth_write_float(s.synth, static_cast<int>(n), s.left, 0, 1, s.right, 0, 1);
        audio_file_write(s.audio, s.left, s.right, n);
        s.rendered += n;
    }
}

bool start_audio(SynthState& s, const SynthOptions& o) {
    // JACK would start a sound server of its own and "file" is not a device:
    // they are used only when asked for by name.
    const char* usual[] = {"pulseaudio", "pipewire", "alsa", "oss"};
    if (!o.audio_driver.empty()) {
        fluid_settings_setstr(s.settings, "audio.driver", o.audio_driver.c_str());
        s.driver = new_fluid_audio_driver(s.settings, s.synth);
        return s.driver != nullptr;
    }
    for (const char* name : usual) {
        if (fluid_settings_setstr(s.settings, "audio.driver", name) != FLUID_OK) continue;
        s.driver = new_fluid_audio_driver(s.settings, s.synth);
        if (s.driver) return true;
    }
    return false;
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
    if (s_->driver) delete_fluid_audio_driver(s_->driver);
    if (s_->synth) delete_fluid_synth(s_->synth);
    if (s_->settings) delete_fluid_settings(s_->settings);
}

int SynthSink::open(const SynthOptions& o) {
    route_fluid_log();
    alsa_quiet_library_errors();
    SynthState& s = *s_;
    s.offline = !o.audio_path.empty();
    if (s.offline) s.rate = static_cast<uint32_t>(o.audio_format.sample_rate);
    s.settings = new_fluid_settings();
    if (!s.settings) return SINK_E_SYNTH;
    fluid_settings_setint(s.settings, "synth.midi-channels", 2 * CHANNELS_PER_MODULE);
    fluid_settings_setstr(s.settings, "synth.midi-bank-select", "gs");
    fluid_settings_setnum(s.settings, "synth.sample-rate", s.rate);
    fluid_settings_setnum(s.settings, "synth.gain", synth_gain_factor(o.gain_db));
    s.synth = new_fluid_synth(s.settings);
    if (!s.synth) return SINK_E_SYNTH;

    if (s.offline) {
        std::string why;
        if (audio_file_open(s.audio, o.audio_path.c_str(), o.audio_format, &why) != 0) {
            say(o, ("quelp: " + o.audio_path + ": " + why).c_str());
            return SINK_E_OPEN;
        }
    } else if (!start_audio(s, o)) {
        say(o, "quelp: no sound device; the built-in synth is silent");
    }

    std::string list = o.soundfonts.empty() ? synth_default_soundfonts() : o.soundfonts;
    int loaded = 0;
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string path = list.substr(start, end - start);
        if (!path.empty() && fluid_synth_sfload(s.synth, path.c_str(), 1) != FLUID_FAILED) ++loaded;
        start = end + 1;
    }
    for (int module = 0; module < 2; ++module) reset_module(s.synth, module);
    if (loaded == 0) {
        std::string message = "quelp: no SoundFont could be loaded from " + list +
                              (s.offline ? "" : "; the built-in synth is silent") + " (set QUELP_SOUNDFONT)";
        say(o, message.c_str());
        return SINK_E_SOUNDFONT;
    }
    return 0;
}

bool SynthSink::has_audio() const { return s_->driver != nullptr; }

std::string SynthSink::audio_driver_name() const {
    char* name = nullptr;
    if (!s_->driver || fluid_settings_dupstr(s_->settings, "audio.driver", &name) != FLUID_OK || !name) return "";
    std::string result = name;
    fluid_free(name);
    return result;
}

bool SynthSink::has_soundfont() const { return s_->synth && fluid_synth_sfcount(s_->synth) > 0; }

void SynthSink::take(const MidiMessage& m) {
    if (s_->offline && audio_file_is_open(s_->audio)) render_to(*s_, frames_at(m.last_at, s_->rate));
    fluid_synth_t* synth = s_->synth;
    if (!synth) return;
    int module = midi_stream_module(static_cast<MidiStream>(m.stream));
    switch (m.kind) {
    case MIDI_MSG_CHANNEL: play_channel(synth, module, m.bytes); break;
    case MIDI_MSG_SYSEX: play_exclusive(synth, module, m.bytes, m.length); break;
    case MIDI_MSG_REALTIME:
        if (m.bytes[0] == 0xFF) reset_module(synth, module);  // system reset
        break;
    default: break;
    }
}

int SynthSink::finish(MachineTime end) {
    SynthState& s = *s_;
    if (!s.offline) {
        if (s.driver) delete_fluid_audio_driver(s.driver);
        s.driver = nullptr;
        return 0;
    }
    if (!audio_file_is_open(s.audio)) return SINK_E_WRITE;
    uint64_t last = frames_at(end, s.rate) > s.rendered ? frames_at(end, s.rate) : s.rendered;
    render_to(s, last + uint64_t{s.rate} * SYNTH_TAIL_MS / 1000);
    return audio_file_close(s.audio);
}

void SynthSink::fade_out(MachineTime from, MachineTime to) {
    SynthState& s = *s_;
    s.end_frame = frames_at(to, s.rate);
    audio_file_fade(s.audio, frames_at(from, s.rate), s.end_frame);
}

AudioStats SynthSink::audio_stats() const { return audio_file_stats(s_->audio); }
