// The built-in synth: FluidSynth with a General MIDI SoundFont (GS variation
// sounds stacked over it when installed) as two 16-part modules on 32 MIDI
// channels: module 1 on channels 0-15, module 2 on 16-31. It plays to the
// sound device, each message at its machine time plus a fixed latency, or
// renders in step with machine time into a .wav file (offline); both apply
// a message at the 64-frame block that holds its time.
#pragma once

#include <memory>
#include <string>

#include "sinks/midi_streams.h"
#include "sinks/sink.h"
#include "sinks/synth/audio_file.h"

using SinkReport = void (*)(void* ctx, const char* message);

constexpr uint32_t SYNTH_SAMPLE_RATE = 44100;
// FluidSynth's own default synth.gain: the level of 0 dB.
constexpr double SYNTH_DEFAULT_GAIN = 0.2;
// The synth's level unless QUELP_GAIN or --gain says otherwise: 3 dB under
// FluidSynth's default, so the loudest passages of a full 18-track GS
// arrangement on both modules stay clear of full scale.
constexpr double SYNTH_DEFAULT_GAIN_DB = -3;
constexpr int SYNTH_TAIL_MS = 2000;  // rendered after the end so the last notes ring out

struct SynthOptions {
    std::string soundfonts;    // ':'-separated paths, later over earlier; empty: Debian's GM (+GS)
    std::string audio_driver;  // FluidSynth driver name; empty: the usual ones in turn
    std::string audio_path;    // non-empty: render offline into this file
    AudioFormat audio_format;  // of the offline file (its sample rate is the synth's)
    double gain_db = SYNTH_DEFAULT_GAIN_DB;  // level relative to FluidSynth's default gain
    uint32_t sample_rate = 0;  // of the sound device; 0: SYNTH_SAMPLE_RATE
    int threads = 1;           // offline: threads the render may use (the file is the same for any)
    SinkClock clock;           // machine time now, to play each message at its time
    SinkReport report = nullptr;  // once-only messages to the user (null: standard error)
    void* report_ctx = nullptr;
};

struct SynthState;
struct SynthPreloadAsk;

class SynthSink : public MidiSink {
public:
    SynthSink();
    ~SynthSink() override;

    // Offline: creates the synth, loads the SoundFonts (every sample) and
    // opens the file. Live: starts the sound device, and the SoundFonts'
    // preset tables load on a thread of their own (a preset's samples load
    // when a part selects it, or before with preload_song); with no sound
    // device nothing is loaded and the synth is silent (the user is told once). 0 = success, else SINK_E_SOUNDFONT
    // (none of the SoundFonts is there), SINK_E_OPEN or SINK_E_SYNTH.
    int open(const SynthOptions& options);
    // A sound device is playing the synth.
    bool has_audio() const;
    // The FluidSynth audio driver that plays it ("pulseaudio"); empty without one.
    std::string audio_driver_name() const;
    // At least one SoundFont is loaded, or is there to load on a sound device
    // (without one the synth is silent).
    bool has_soundfont() const;

    // Live: a song is about to play; the samples of the programs it selects
    // load now, off the sound device's thread (never waits).
    void preload_song(const SynthPreloadAsk& ask);

    void take(const MidiMessage& message) override;
    int finish(MachineTime end) override;

    // Offline: the sound fades out from machine time `from` to `to`, where
    // the file ends (no tail).
    void fade_out(MachineTime from, MachineTime to);
    // Live: the level in dB against FluidSynth's default gain (QUELP_GAIN's
    // scale), changed at once while it plays; no level clips (the live
    // synth has the offline render's limiter).
    double level_db() const;
    void set_level_db(double db);
    // Offline: the levels of the file written.
    AudioStats audio_stats() const;

private:
    std::unique_ptr<SynthState> s_;
};

// FluidSynth's synth.gain for a level in dB relative to its default.
double synth_gain_factor(double gain_db);

// The SoundFonts the synth loads when QUELP_SOUNDFONT is not set.
std::string synth_default_soundfonts();
