// The built-in synth rendered offline into an audio file: each module its
// own FluidSynth on 16 channels, its messages applied at the frame of their
// machine time, the two summed into the file. With more than one thread the
// modules render on threads of their own and FluidSynth spreads each one's
// voices over synth.cpu-cores threads; a module sees the same messages at
// the same frames however many threads there are, so the file is the same.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sinks/synth/audio_file.h"
#include "sinks/midi_parser.h"

struct SynthOfflineModule;

// A message kept until its module plays it.
struct OfflineMessage {
    uint64_t frame = 0;  // the module renders up to here first
    bool render_only = false;
    MidiMessage message{};
    std::vector<uint8_t> bytes;  // threaded: the message's own copy
};

struct SynthOfflineOptions {
    uint32_t rate = 44100;
    double gain = 0.2;                // FluidSynth's synth.gain
    std::vector<std::string> fonts;   // loaded in order, later over earlier
    int threads = 1;                  // threads the render may use (1: all on the caller's)
};

class SynthOffline {
public:
    SynthOffline();
    ~SynthOffline();

    // Creates both modules and loads the fonts into each, to write into
    // audio: the number of fonts loaded (0: none could be), or -1 when
    // FluidSynth could not make a synth.
    int open(const SynthOfflineOptions& o, AudioFile* audio);
    // The message's module renders to `frame` (frames from power-on), then plays it.
    void take(uint64_t frame, const MidiMessage& message);
    // Renders both modules to `frame` and writes every frame up to it.
    void finish(uint64_t frame);

private:
    void ask(int module, OfflineMessage q);
    // Writes what both modules have rendered so far.
    void drain_to(AudioFile* audio);

    std::unique_ptr<SynthOfflineModule> modules_[2];
    AudioFile* audio_ = nullptr;
    bool threaded_ = false;
    uint64_t sent_[2] = {0, 0};  // the frame each module was last asked to reach
    int since_drain_ = 0;
    uint64_t lag_ = 11025;  // threaded: frames the machine may run ahead of a module
    uint64_t written_ = 0;
    std::vector<float> left_, right_;
};
