// In-memory capture of every message, with its stream and machine times, for tests.
#pragma once

#include <vector>

#include "sinks/sink.h"

struct CapturedMessage {
    MidiMessageKind kind;
    uint8_t stream;
    bool running_status;
    std::vector<uint8_t> bytes;
    MachineTime at;
    MachineTime last_at;
    bool operator==(const CapturedMessage&) const = default;
};

class CaptureSink : public MidiSink {
public:
    void take(const MidiMessage& m) override;

    std::vector<CapturedMessage> messages;
};
