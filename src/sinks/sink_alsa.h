// A MIDI port of the ALSA sequencer (a USB MIDI cable to a real module, a
// software module) through RtMidi. Whole messages are sent as the lines
// complete them; the serial line's 32-channel prefixes are not sent, so both
// modules share the port.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sinks/sink.h"

class RtMidiOut;

class AlsaSink : public MidiSink {
public:
    AlsaSink();
    ~AlsaSink() override;

    // Opens the first port whose name contains `port` (letter case ignored)
    // or, for "CLIENT:PORT", that port; 0 = success, else SINK_E_OPEN with
    // the reason in `error`.
    int open(const std::string& port, std::string& error);
    // Name of the opened port.
    const std::string& port_name() const { return name_; }

    void take(const MidiMessage& message) override;

private:
    std::unique_ptr<RtMidiOut> out_;
    std::string name_;
};

// Sends the ALSA library's own error printing (which would land on the
// player's screen) to the device warnings instead.
void alsa_quiet_library_errors();

// Whether the ALSA port name `name` is the one `wanted` asks for.
bool alsa_port_matches(const std::string& name, const std::string& wanted);

// The ALSA sequencer's MIDI ports that take output, as RtMidi names them
// ("SC-8820:SC-8820 Part A 20:0"); false when there is no sequencer.
bool alsa_output_ports(std::vector<std::string>& names);
