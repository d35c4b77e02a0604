// Words for where each emulated MIDI line's bytes go ("synth → PulseAudio",
// "ALSA 20:0 SC-8820 Part A", "log: out.log"), and the check of the QUELP_
// sink values that are plainly wrong before anything is opened.
#pragma once

#include <string>
#include <vector>

#include "sinks/sinks.h"

// Where `line` goes, for a person: "none" for a line that goes nowhere.
std::string sinks_describe_line(const SinkRouter& r, MidiLine line);
// An ALSA sequencer port name as RtMidi gives it ("SC-8820:SC-8820 Part A 20:0")
// turned into "20:0 SC-8820 Part A".
std::string sinks_alsa_port_words(const std::string& rtmidi_name);
// The first value of `env` no sink could ever use (a sink name that does not
// exist, a file sink without a file name, an audio driver FluidSynth does not
// have), as a message naming the variable and what is allowed; "" when none.
std::string sinks_check_environment(const SinkEnv& env);
// Every MIDI port a sink value can name, one value each ("alsa:NAME",
// "jack:CLIENT:PORT"): the ALSA sequencer's, then the JACK server's MIDI
// inputs. `notes` says which of the two is not there.
std::vector<std::string> sinks_port_values(std::vector<std::string>& notes);
// The synth of the router is silent: it has no sound device or no SoundFont.
bool sinks_synth_silent(const SinkRouter& r);
