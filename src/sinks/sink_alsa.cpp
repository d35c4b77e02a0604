#include "sinks/sink_alsa.h"

#include <rtmidi/RtMidi.h>

#include <dlfcn.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>

#include "common/log.h"

namespace {

// RtMidi reports through this instead of throwing once the port is open.
void on_rtmidi_error(RtMidiError::Type, const std::string& text, void*) {
    dev_warn("alsa: %s", text.c_str());
}

bool is_client_port(const std::string& s) {
    size_t colon = s.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == s.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i != colon && !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

void alsa_error_to_warning(const char* file, int line, const char* function, int err, const char* format, ...) {
    (void)file;
    (void)line;
    (void)err;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    dev_warn("alsa: %s: %s", function ? function : "?", text);
}

// RtMidi prints its errors to std::cerr as well as reporting them; while a
// port is being looked for they are kept off the screen.
class QuietCerr {
public:
    QuietCerr() : saved_(std::cerr.rdbuf(sink_.rdbuf())) {}
    ~QuietCerr() { std::cerr.rdbuf(saved_); }
    QuietCerr(const QuietCerr&) = delete;
    QuietCerr& operator=(const QuietCerr&) = delete;

private:
    std::ostringstream sink_;
    std::streambuf* saved_;
};

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

void alsa_quiet_library_errors() {
    // Looked up at run time: libasound is there as RtMidi's and FluidSynth's
    // dependency, and the player does not link it for this one call.
    static std::once_flag once;
    std::call_once(once, [] {
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetHandler = int (*)(Handler);
        if (void* f = dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler")) {
            reinterpret_cast<SetHandler>(f)(alsa_error_to_warning);
        }
    });
}

bool alsa_port_matches(const std::string& name, const std::string& wanted) {
    if (wanted.empty()) return false;
    if (is_client_port(wanted)) {
        // RtMidi's ALSA names end in " CLIENT:PORT".
        std::string tail = " " + wanted;
        return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    }
    return lower(name).find(lower(wanted)) != std::string::npos;
}

bool alsa_output_ports(std::vector<std::string>& names) {
    alsa_quiet_library_errors();
    QuietCerr quiet;
    try {
        RtMidiOut out(RtMidi::LINUX_ALSA, "QUELP");
        out.setErrorCallback(on_rtmidi_error, nullptr);
        const unsigned count = out.getPortCount();
        for (unsigned i = 0; i < count; ++i) names.push_back(out.getPortName(i));
        return true;
    } catch (const RtMidiError&) {
        return false;
    }
}

AlsaSink::AlsaSink() = default;

AlsaSink::~AlsaSink() = default;

int AlsaSink::open(const std::string& port, std::string& error) {
    alsa_quiet_library_errors();
    QuietCerr quiet;
    try {
        out_ = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, "QUELP");
        out_->setErrorCallback(on_rtmidi_error, nullptr);
        unsigned count = out_->getPortCount();
        // The port spelt exactly so, else the only one that matches.
        std::vector<unsigned> matches;
        for (unsigned i = 0; i < count; ++i) {
            if (out_->getPortName(i) == port) matches = {i};
        }
        for (unsigned i = 0; i < count && matches.empty(); ++i) {
            if (alsa_port_matches(out_->getPortName(i), port)) matches.push_back(i);
        }
        if (matches.size() > 1) {
            std::string names;
            for (unsigned i : matches) names += (names.empty() ? "" : ", ") + out_->getPortName(i);
            error = "alsa:" + port + " matches " + std::to_string(matches.size()) + " ALSA ports (" + names +
                    "): name one of them";
            out_.reset();
            return SINK_E_OPEN;
        }
        for (unsigned i : matches) {
            std::string name = out_->getPortName(i);
            out_->openPort(i, "QUELP MIDI out");
            if (!out_->isPortOpen()) {
                error = "cannot open " + name;
                out_.reset();
                return SINK_E_OPEN;
            }
            name_ = name;
            return 0;
        }
        std::string ports;
        for (unsigned i = 0; i < count; ++i) ports += (i ? ", " : "") + out_->getPortName(i);
        error = "no ALSA MIDI port matches \"" + port + "\" (" +
                (count ? "the ports are: " + ports : std::string("there are no ALSA MIDI ports")) + ")";
    } catch (const RtMidiError& e) {
        error = "ALSA sequencer not available (" + e.getMessage() + ")";
    }
    out_.reset();
    return SINK_E_OPEN;
}

void AlsaSink::take(const MidiMessage& m) {
    if (!out_) return;
    switch (m.kind) {
    case MIDI_MSG_CHANNEL:
    case MIDI_MSG_COMMON:
    case MIDI_MSG_REALTIME:
    case MIDI_MSG_SYSEX: out_->sendMessage(m.bytes, m.length); break;
    default: break;  // fragments: a module would ignore them too
    }
}
