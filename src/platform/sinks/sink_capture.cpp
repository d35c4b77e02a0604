#include "platform/sinks/sink_capture.h"

std::vector<uint8_t> CaptureSink::line_bytes(MidiLine line) const {
    std::vector<uint8_t> out;
    for (const CapturedByte& b : bytes) {
        if (b.line == line) out.push_back(b.byte);
    }
    return out;
}
