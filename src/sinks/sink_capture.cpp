#include "sinks/sink_capture.h"

void CaptureSink::take(const MidiMessage& m) {
    messages.push_back({m.kind, m.stream, m.running_status, std::vector<uint8_t>(m.bytes, m.bytes + m.length),
                        m.at, m.last_at});
}
