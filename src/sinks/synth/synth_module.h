// The built-in synth's two 16-part modules on FluidSynth's 32 channels:
// module 1 on channels 0-15, module 2 on 16-31, each reset on its own by
// GS reset, GM System On, XG reset or a system reset byte.
#pragma once

#include <fluidsynth.h>

#include "sinks/midi_parser.h"

constexpr int CHANNELS_PER_MODULE = 16;

// What an exclusive message does to a module's parts.
enum SynthExclusiveKind : uint8_t {
    SYNTH_EXCLUSIVE_OTHER,        // handed to FluidSynth as it is
    SYNTH_EXCLUSIVE_RESET,        // GS reset, GM System On or XG reset: the module's reset
    SYNTH_EXCLUSIVE_RHYTHM_PART,  // GS "use for rhythm part": a part becomes drum or melodic
};

struct SynthExclusive {
    SynthExclusiveKind kind = SYNTH_EXCLUSIVE_OTHER;
    int part = 0;       // rhythm part: the part, 0-15
    bool drum = false;  // rhythm part: drum (true) or melodic
};

// The meaning of one whole exclusive message (F0 ... F7, `length` bytes).
SynthExclusive synth_module_exclusive(const uint8_t* message, uint32_t length);
// Sounds off, controllers, programs and the rhythm part of one module back to power-on.
void synth_module_reset(fluid_synth_t* synth, int module);
// The same for a module whose parts are the synth's channels first to first + 15.
void synth_module_reset_at(fluid_synth_t* synth, int first);
// Plays one message of a line on the module its stream feeds.
void synth_module_play(fluid_synth_t* synth, const MidiMessage& message);
// The module (0 or 1) whose stream carries the message.
int synth_module_of(const MidiMessage& message);
// Plays it on a module whose parts are the synth's channels first to first + 15.
void synth_module_play_at(fluid_synth_t* synth, int first, const MidiMessage& message);
