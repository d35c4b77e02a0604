// The built-in synth's two 16-part modules on FluidSynth's 32 channels:
// module 1 on channels 0-15, module 2 on 16-31, each reset on its own by
// GS reset, GM System On, XG reset or a system reset byte.
#pragma once

#include <fluidsynth.h>

#include "platform/sinks/midi_parser.h"

constexpr int CHANNELS_PER_MODULE = 16;

// Sounds off, controllers, programs and the rhythm part of one module back to power-on.
void synth_module_reset(fluid_synth_t* synth, int module);
// Plays one message of a line on the module its stream feeds.
void synth_module_play(fluid_synth_t* synth, const MidiMessage& message);
