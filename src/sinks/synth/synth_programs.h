// The programs a song selects on the built-in synth's two modules, as the
// synth's parts see them: each program change (and each part made a rhythm
// part or a melodic one again) with the bank select and the part's kind at
// that moment. Found on the virtual-time machine before the song plays, so
// the live synth can load their samples ahead of time.
#pragma once

#include <string>
#include <vector>

#include "common/time.h"
#include "sinks/midi_parser.h"

// One program a part selects: what picks the synth's preset.
struct SynthProgram {
    uint8_t stream = 0;    // the MidiStream that sent it
    uint8_t module = 0;    // 0 or 1: the module it plays on
    uint8_t channel = 0;   // the part, 0-15
    bool drum = false;     // a rhythm part
    uint8_t bank_msb = 0;  // the last bank select (controllers 0 and 32) since the part's reset
    uint8_t bank_lsb = 0;
    uint8_t program = 0;   // 0-127
    MachineTime at = 0;    // when it was first selected

    bool operator==(const SynthProgram& o) const {
        return stream == o.stream && module == o.module && channel == o.channel && drum == o.drum &&
               bank_msb == o.bank_msb && bank_lsb == o.bank_lsb && program == o.program && at == o.at;
    }
};

// Distinct programs kept: a song that selects more is cut there.
constexpr size_t SYNTH_PROGRAMS_MAX = 4096;

struct SynthProgramWatch {
    std::vector<SynthProgram> programs;  // each distinct selection once, in the order first seen
    // internal:
    struct Part {
        bool drum = false;
        uint8_t bank_msb = 0, bank_lsb = 0;
    };
    Part parts[2][16];
};

// Both modules as after their reset: part 10 the rhythm part, bank 0.
void synth_programs_reset(SynthProgramWatch& w);
// Follows one message of a line that plays on the synth.
void synth_programs_take(SynthProgramWatch& w, const MidiMessage& message);

// The list as one JSON array of objects ("line", "module", "channel" 1-16,
// "drum", "bank_msb", "bank_lsb", "program" 0-127, "at_s").
std::string synth_programs_json(const std::vector<SynthProgram>& programs);
// Reads a list back from synth_programs_json's form (nested anywhere in
// `json` under the key "programs"); false when there is none.
bool synth_programs_parse(const std::string& json, std::vector<SynthProgram>& out);
