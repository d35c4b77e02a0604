// In-memory capture of every byte, with its line and machine time, for tests.
#pragma once

#include <vector>

#include "platform/sinks/sink.h"

struct CapturedByte {
    MidiLine line;
    uint8_t byte;
    MachineTime at;
    bool operator==(const CapturedByte&) const = default;
};

class CaptureSink : public MidiSink {
public:
    void put(MidiLine line, uint8_t byte, MachineTime at) override { bytes.push_back({line, byte, at}); }
    // The bytes of one line in order.
    std::vector<uint8_t> line_bytes(MidiLine line) const;

    std::vector<CapturedByte> bytes;
};
