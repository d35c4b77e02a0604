#include "platform/sinks/sink_smf.h"

#include <algorithm>

namespace {

// Largest delta a four-byte variable-length quantity holds.
constexpr int64_t VLQ_MAX = 0x0FFFFFFF;

void put_vlq(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
    out.push_back(groups[0]);
}

void put_be(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Delta time to `tick`; a gap too long for one delta is bridged with empty
// text events.
void put_delta(std::vector<uint8_t>& out, int64_t& last, int64_t tick) {
    int64_t delta = std::max<int64_t>(0, tick - last);
    while (delta > VLQ_MAX) {
        put_vlq(out, static_cast<uint32_t>(VLQ_MAX));
        out.insert(out.end(), {0xFF, 0x01, 0x00});
        delta -= VLQ_MAX;
    }
    put_vlq(out, static_cast<uint32_t>(delta));
    last = std::max(last, tick);
}

void put_track(std::vector<uint8_t>& file, const std::vector<uint8_t>& body) {
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    put_be(file, static_cast<uint32_t>(body.size()), 4);
    file.insert(file.end(), body.begin(), body.end());
}

}  // namespace

void smf_record_message(SmfRecording& r, const MidiMessage& m) {
    if (m.kind == MIDI_MSG_PORT_SELECT || m.length == 0) return;  // consumed by the interface
    int module = midi_stream_module(static_cast<MidiStream>(m.stream));
    SmfRecordEvent e{m.at / TIME_UNITS_PER_US, 0, static_cast<uint32_t>(r.data.size()), m.length};
    const uint8_t* bytes = m.bytes;
    if (m.kind == MIDI_MSG_SYSEX) {
        e.prefix = 0xF0;
        ++bytes;  // the F0 event's own status is the message's F0
        --e.length;
    } else if (m.kind != MIDI_MSG_CHANNEL) {
        e.prefix = 0xF7;
    }
    r.data.insert(r.data.end(), bytes, bytes + e.length);
    r.events[module].push_back(e);
}

std::vector<uint8_t> smf_record_file(const SmfRecording& r, int64_t end_tick) {
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 3};
    put_be(file, SMF_RECORD_DIVISION, 2);

    std::vector<uint8_t> tempo = {0x00, 0xFF, 0x51, 0x03};
    put_be(tempo, SMF_RECORD_TEMPO_US, 3);
    tempo.insert(tempo.end(), {0x00, 0xFF, 0x2F, 0x00});
    put_track(file, tempo);

    for (int module = 0; module < 2; ++module) {
        // A message is stamped with its first byte's time but recorded when
        // complete, so a real-time byte inside it arrives earlier: order by time.
        std::vector<SmfRecordEvent> events = r.events[module];
        std::stable_sort(events.begin(), events.end(),
                         [](const SmfRecordEvent& a, const SmfRecordEvent& b) { return a.tick < b.tick; });
        std::vector<uint8_t> body = {0x00, 0xFF, 0x21, 0x01, static_cast<uint8_t>(module)};
        int64_t last = 0;
        for (const SmfRecordEvent& e : events) {
            put_delta(body, last, e.tick);
            if (e.prefix != 0) {
                body.push_back(e.prefix);
                put_vlq(body, e.length);
            }
            body.insert(body.end(), r.data.begin() + e.offset, r.data.begin() + e.offset + e.length);
        }
        put_delta(body, last, end_tick);
        body.insert(body.end(), {0xFF, 0x2F, 0x00});
        put_track(file, body);
    }
    return file;
}

SmfSink::SmfSink(std::FILE* file) : file_(file) {}

SmfSink::~SmfSink() {
    if (file_) std::fclose(file_);
}

void SmfSink::take(const MidiMessage& message) { smf_record_message(recording_, message); }

int SmfSink::finish(MachineTime end) {
    if (!file_) return SINK_E_WRITE;
    std::vector<uint8_t> bytes = smf_record_file(recording_, end / TIME_UNITS_PER_US);
    return sink_close_file(file_, std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size());
}
