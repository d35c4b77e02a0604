#include "sinks/sink_describe.h"

#include <unistd.h>

#include <fluidsynth.h>

#include <cctype>
#include <cstring>
#include <vector>

#include "sinks/sink_alsa.h"
#include "sinks/sink_jack.h"
#include "sinks/sink_queue.h"
#include "sinks/synth/sink_synth.h"

namespace {

std::string driver_words(const std::string& driver) {
    static const char* const names[][2] = {{"pulseaudio", "PulseAudio"}, {"pipewire", "PipeWire"}, {"alsa", "ALSA"},
                                           {"jack", "JACK"},             {"oss", "OSS"},           {"sdl2", "SDL2"},
                                           {"portaudio", "PortAudio"}};
    for (const auto& n : names) {
        if (driver == n[0]) return n[1];
    }
    return driver;
}

const SynthSink* synth_of(const SinkRouter& r) {
    for (MidiSink* sink : r.lines) {
        if (auto* synth = dynamic_cast<const SynthSink*>(sink)) return synth;
    }
    return nullptr;
}

std::vector<std::string> audio_drivers() {
    std::vector<std::string> names;
    fluid_settings_t* settings = new_fluid_settings();
    if (!settings) return names;
    fluid_settings_foreach_option(settings, "audio.driver", &names, [](void* data, const char*, const char* option) {
        static_cast<std::vector<std::string>*>(data)->push_back(option);
    });
    delete_fluid_settings(settings);
    return names;
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

std::string sinks_alsa_port_words(const std::string& name) {
    std::string rest = name;
    std::string address;
    size_t space = rest.find_last_of(' ');
    if (space != std::string::npos && rest.find(':', space) != std::string::npos &&
        std::isdigit(static_cast<unsigned char>(rest.back()))) {
        address = rest.substr(space + 1);
        rest.erase(space);
    }
    // RtMidi puts the client's name before the port's: "CLIENT:PORT".
    if (size_t colon = rest.find(':'); colon != std::string::npos) rest.erase(0, colon + 1);
    return address.empty() ? rest : address + " " + rest;
}

std::string sinks_describe_line(const SinkRouter& r, MidiLine line) {
    if (line >= MIDI_LINE_COUNT || !r.lines[line]) return "none";
    const std::string& value = r.destination[line];
    if (auto* synth = dynamic_cast<const SynthSink*>(r.lines[line])) {
        if (!synth->has_audio()) return "synth (silent: no sound device)";
        if (!synth->has_soundfont()) return "synth (silent: no SoundFont)";
        return "synth \xE2\x86\x92 " + driver_words(synth->audio_driver_name());
    }
    const MidiSink* sink = r.lines[line];
    if (auto* queued = dynamic_cast<const QueuedSink*>(sink)) sink = &queued->inner();  // on its own thread
    if (auto* alsa = dynamic_cast<const AlsaSink*>(sink)) return "ALSA " + sinks_alsa_port_words(alsa->port_name());
    if (auto* jack = dynamic_cast<const JackSink*>(sink)) return jack->words(line);
    if (starts_with(value, "log:") || starts_with(value, "smf:")) return value.substr(0, 3) + ": " + value.substr(4);
    return value.empty() ? "output" : value;
}

std::vector<std::string> sinks_port_values(std::vector<std::string>& notes) {
    std::vector<std::string> values, alsa;
    if (alsa_output_ports(alsa)) {
        for (const std::string& name : alsa) values.push_back("alsa:" + name);
    } else {
        notes.push_back("no ALSA sequencer (no alsa: ports)");
    }
    if (!jack_server_running()) {
        notes.push_back("no JACK server is running (no jack: ports)");
    } else {
        for (const std::string& name : jack_midi_input_ports()) values.push_back("jack:" + name);
    }
    return values;
}

bool sinks_synth_silent(const SinkRouter& r) {
    const SynthSink* synth = synth_of(r);
    return synth && (!synth->has_audio() || !synth->has_soundfont());
}

std::string sinks_check_environment(const SinkEnv& env) {
    for (const auto& [name, value] : env) {
        if (name != "QUELP_SINK" && !starts_with(name, "QUELP_SINK_")) continue;
        if (value.empty() || value == "synth" || value == "none" || value == "jack") continue;
        const bool port = starts_with(value, "alsa:") || starts_with(value, "jack:");
        if (port || starts_with(value, "smf:") || starts_with(value, "log:")) {
            if (!port && value.substr(4) == "-" && isatty(STDOUT_FILENO)) {
                return name + "=" + value + ": standard output is a terminal: name a file or pipe it";
            }
            if (value.size() > (port ? 5u : 4u)) continue;
            return name + "=" + value + ": no " + (port ? "port" : "file") + " named after the colon";
        }
        return name + "=" + value + ": not a sink (synth, alsa:PORT, jack, jack:PORT, smf:FILE, log:FILE, none)";
    }
    auto driver = env.find("QUELP_AUDIO_DRIVER");
    if (driver != env.end() && !driver->second.empty() && driver->second != "jack" &&
        driver->second.rfind("jack:", 0) != 0) {
        std::vector<std::string> known = audio_drivers();
        bool found = known.empty();
        std::string list;
        for (const std::string& k : known) {
            found = found || k == driver->second;
            list += (list.empty() ? "" : ", ") + k;
        }
        if (!found) return "QUELP_AUDIO_DRIVER=" + driver->second + ": FluidSynth has no such audio driver (" + list + ")";
    }
    return "";
}
