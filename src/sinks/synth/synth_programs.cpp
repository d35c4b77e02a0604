#include "sinks/synth/synth_programs.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "sinks/midi_streams.h"
#include "sinks/synth/synth_module.h"

namespace {

void reset_module(SynthProgramWatch& w, int module) {
    for (int ch = 0; ch < 16; ++ch) w.parts[module][ch] = SynthProgramWatch::Part{ch == 9, 0, 0};
}

void note(SynthProgramWatch& w, const MidiMessage& m, int module, int ch, uint8_t program) {
    const SynthProgramWatch::Part& p = w.parts[module][ch];
    SynthProgram s;
    s.stream = m.stream;
    s.module = static_cast<uint8_t>(module);
    s.channel = static_cast<uint8_t>(ch);
    s.drum = p.drum;
    s.bank_msb = p.bank_msb;
    s.bank_lsb = p.bank_lsb;
    s.program = program;
    for (const SynthProgram& o : w.programs) {
        if (o.stream == s.stream && o.module == s.module && o.channel == s.channel && o.drum == s.drum &&
            o.bank_msb == s.bank_msb && o.bank_lsb == s.bank_lsb && o.program == s.program) {
            return;
        }
    }
    if (w.programs.size() >= SYNTH_PROGRAMS_MAX) return;
    s.at = m.last_at;
    w.programs.push_back(s);
}

}  // namespace

void synth_programs_reset(SynthProgramWatch& w) {
    for (int module = 0; module < 2; ++module) reset_module(w, module);
}

// The same reading of the messages as the synth's modules make: the resets
// and the rhythm-part exclusive set bank and kind as the module's reset
// does (the bank select is forgotten), controllers 0 and 32 are kept until
// the program change that uses them.
void synth_programs_take(SynthProgramWatch& w, const MidiMessage& m) {
    const int module = midi_stream_module(static_cast<MidiStream>(m.stream));
    if (m.kind == MIDI_MSG_REALTIME && m.bytes[0] == 0xFF) reset_module(w, module);
    if (m.kind == MIDI_MSG_SYSEX) {
        SynthExclusive e = synth_module_exclusive(m.bytes, m.length);
        if (e.kind == SYNTH_EXCLUSIVE_RESET) reset_module(w, module);
        if (e.kind == SYNTH_EXCLUSIVE_RHYTHM_PART) {
            w.parts[module][e.part] = SynthProgramWatch::Part{e.drum, 0, 0};
            note(w, m, module, e.part, 0);
        }
    }
    if (m.kind != MIDI_MSG_CHANNEL || m.length < 2) return;
    const int ch = m.bytes[0] & 0x0F;
    SynthProgramWatch::Part& p = w.parts[module][ch];
    if ((m.bytes[0] & 0xF0) == 0xB0 && m.length >= 3) {
        if (m.bytes[1] == 0) p.bank_msb = m.bytes[2];
        if (m.bytes[1] == 32) p.bank_lsb = m.bytes[2];
    }
    if ((m.bytes[0] & 0xF0) == 0xC0) note(w, m, module, ch, m.bytes[1]);
}

std::string synth_programs_json(const std::vector<SynthProgram>& programs) {
    std::string out = "[";
    for (size_t i = 0; i < programs.size(); ++i) {
        const SynthProgram& p = programs[i];
        char item[256];
        std::snprintf(item, sizeof item,
                      "%s\n  {\"line\": \"%s\", \"stream\": %u, \"module\": %u, \"channel\": %u, \"drum\": %s, "
                      "\"bank_msb\": %u, \"bank_lsb\": %u, \"program\": %u, \"at_s\": %.6f}",
                      i ? "," : "", midi_line_name(midi_stream_line(static_cast<MidiStream>(p.stream))), p.stream,
                      p.module + 1u, p.channel + 1u, p.drum ? "true" : "false", p.bank_msb, p.bank_lsb, p.program,
                      static_cast<double>(p.at) / static_cast<double>(TIME_UNITS_PER_SECOND));
        out += item;
    }
    return out + "]";
}

namespace {

const nlohmann::json* find_programs(const nlohmann::json& j) {
    if (j.is_object()) {
        auto it = j.find("programs");
        if (it != j.end() && it->is_array()) return &*it;
    }
    if (j.is_structured()) {
        for (const auto& item : j) {
            if (const nlohmann::json* found = find_programs(item)) return found;
        }
    }
    return nullptr;
}

int number(const nlohmann::json& j, const char* key, int low, int high) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return -1;
    int v = it->get<int>();
    return v >= low && v <= high ? v : -1;
}

}  // namespace

bool synth_programs_parse(const std::string& json, std::vector<SynthProgram>& out) {
    nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
    if (j.is_discarded()) return false;
    const nlohmann::json* list = find_programs(j);
    if (!list) return false;
    out.clear();
    for (const auto& item : *list) {
        if (!item.is_object() || out.size() >= SYNTH_PROGRAMS_MAX) continue;
        const int stream = number(item, "stream", 0, MIDI_STREAM_COUNT - 1);
        const int module = number(item, "module", 1, 2);
        const int channel = number(item, "channel", 1, 16);
        const int msb = number(item, "bank_msb", 0, 127);
        const int lsb = number(item, "bank_lsb", 0, 127);
        const int program = number(item, "program", 0, 127);
        auto drum = item.find("drum");
        if (stream < 0 || module < 0 || channel < 0 || msb < 0 || lsb < 0 || program < 0 || drum == item.end() ||
            !drum->is_boolean()) {
            continue;
        }
        SynthProgram p;
        p.stream = static_cast<uint8_t>(stream);
        p.module = static_cast<uint8_t>(module - 1);
        p.channel = static_cast<uint8_t>(channel - 1);
        p.drum = drum->get<bool>();
        p.bank_msb = static_cast<uint8_t>(msb);
        p.bank_lsb = static_cast<uint8_t>(lsb);
        p.program = static_cast<uint8_t>(program);
        auto at = item.find("at_s");
        if (at != item.end() && at->is_number()) {
            p.at = static_cast<MachineTime>(at->get<double>() * static_cast<double>(TIME_UNITS_PER_SECOND) + 0.5);
        }
        out.push_back(p);
    }
    return true;
}
