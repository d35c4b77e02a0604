#include "sinks/sink_smf.h"

#include <algorithm>
#include <cerrno>

namespace {

// Largest delta a four-byte variable-length quantity holds.
constexpr int64_t VLQ_MAX = 0x0FFFFFFF;
// Body bytes kept before they are written.
constexpr size_t FLUSH_BYTES = 64 * 1024;
// Real-time bytes kept waiting for their place at most.
constexpr size_t WAITING_MAX = 4096;

const uint8_t RAW_TAG[3] = {0x7D, 'Q', 'R'};
const uint8_t RUNNING_MARK[] = {0xFF, 0x7F, 0x03, 0x7D, 'Q', 'S'};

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

void put_be(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Delta time to `tick`; a gap too long for one delta is bridged with empty
// text events (which end the track's running status).
void put_delta(SmfTrackOut& t, int64_t tick) {
    int64_t delta = std::max<int64_t>(0, tick - t.last_tick);
    while (delta > VLQ_MAX) {
        put_vlq(t.buffer, static_cast<uint32_t>(VLQ_MAX));
        t.buffer.insert(t.buffer.end(), {0xFF, 0x01, 0x00});
        t.running = 0;
        delta -= VLQ_MAX;
    }
    put_vlq(t.buffer, static_cast<uint32_t>(delta));
    t.last_tick = std::max(t.last_tick, tick);
}

std::vector<uint8_t> file_head() {
    std::vector<uint8_t> head = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 3};
    put_be(head, SMF_RECORD_DIVISION, 2);
    std::vector<uint8_t> tempo = {0x00, 0xFF, 0x51, 0x03};
    put_be(tempo, SMF_RECORD_TEMPO_US, 3);
    tempo.insert(tempo.end(), {0x00, 0xFF, 0x2F, 0x00});
    head.insert(head.end(), {'M', 'T', 'r', 'k'});
    put_be(head, tempo.size(), 4);
    head.insert(head.end(), tempo.begin(), tempo.end());
    return head;
}

}  // namespace

SmfSink::SmfSink(std::FILE* file, SinkFileWatch watch) : file_(file), watch_(std::move(watch)) {
    if (!file_) return;
    seekable_ = !sink_file_followed(file_);
    if (!seekable_) {
        // The tracks come at the end; the head goes now, so a file that
        // takes nothing is known at once.
        std::vector<uint8_t> head = file_head();
        put(head.data(), head.size(), file_);
        if (std::fflush(file_) != 0) sink_file_failed(watch_, errno);
    }
    for (int module = 0; module < 2; ++module) {
        SmfTrackOut& t = tracks_[module];
        t.buffer = {0x00, 0xFF, 0x21, 0x01, static_cast<uint8_t>(module)};
        if (module == 0 && seekable_) {
            std::vector<uint8_t> head = file_head();
            track1_length_at_ = static_cast<long>(head.size()) + 4;
            head.insert(head.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
            put(head.data(), head.size(), file_);
            t.to = file_;
        } else {
            t.to = std::tmpfile();
            t.own = true;
            if (!t.to) sink_file_failed(watch_, errno);
        }
    }
}

SmfSink::~SmfSink() {
    for (SmfTrackOut& t : tracks_) {
        if (t.own && t.to) std::fclose(t.to);
    }
    if (file_) std::fclose(file_);
}

void SmfSink::put(const uint8_t* bytes, size_t n, std::FILE* to) {
    if (watch_.failed || !to) return;
    if (to == file_ && !seekable_) {
        // A pipe or device: a page at a time, each once its reader takes
        // bytes, so a reader that stopped ends the recording as failed
        // instead of holding the exit for good.
        for (size_t done = 0; done < n && !watch_.failed;) {
            const size_t piece = std::min<size_t>(n - done, 4096);
            if (!sink_reader_takes(fileno(to))) {
                sink_file_failed(watch_, EAGAIN);
                return;
            }
            if (std::fwrite(bytes + done, 1, piece, to) != piece || std::fflush(to) != 0) {
                sink_file_failed(watch_, errno);
                return;
            }
            done += piece;
        }
        return;
    }
    if (std::fwrite(bytes, 1, n, to) != n) sink_file_failed(watch_, errno);
}

void SmfSink::flush(SmfTrackOut& t) {
    put(t.buffer.data(), t.buffer.size(), t.to);
    t.length += t.buffer.size();
    t.buffer.clear();
}

void SmfSink::write_raw(SmfTrackOut& t, int64_t tick, const uint8_t* bytes, uint32_t length) {
    put_delta(t, tick);
    t.buffer.insert(t.buffer.end(), {0xFF, 0x7F});
    put_vlq(t.buffer, length + 3);
    t.buffer.insert(t.buffer.end(), RAW_TAG, RAW_TAG + 3);
    t.buffer.insert(t.buffer.end(), bytes, bytes + length);
    t.running = 0;  // a meta event ends the file's running status
}

// Writes the waiting real-time bytes that lie at or before up_to.
void SmfSink::drain(SmfTrackOut& t, int64_t up_to) {
    while (!t.waiting.empty() && t.waiting.front().tick <= up_to) {
        write_raw(t, t.waiting.front().tick, &t.waiting.front().byte, 1);
        t.waiting.pop_front();
    }
}

void SmfSink::write_event(SmfTrackOut& t, int64_t tick, const MidiMessage& m) {
    if (m.kind == MIDI_MSG_CHANNEL) {
        const uint8_t status = m.bytes[0];
        // The delta first: the filler of a long gap ends the file's running
        // status, and the mark must then say the line's still held.
        put_delta(t, tick);
        if (m.running_status && t.running != status) {
            t.buffer.insert(t.buffer.end(), RUNNING_MARK, RUNNING_MARK + sizeof RUNNING_MARK);
            t.running = 0;
            put_delta(t, tick);
        }
        const bool skip_status = m.running_status && t.running == status;
        t.buffer.insert(t.buffer.end(), m.bytes + (skip_status ? 1 : 0), m.bytes + m.length);
        t.running = status;
    } else if (m.kind == MIDI_MSG_SYSEX) {
        put_delta(t, tick);
        t.buffer.push_back(0xF0);
        put_vlq(t.buffer, m.length - 1);
        t.buffer.insert(t.buffer.end(), m.bytes + 1, m.bytes + m.length);
        t.running = 0;
    } else {
        write_raw(t, tick, m.bytes, m.length);
    }
}

void SmfSink::take(const MidiMessage& m) {
    if (!file_ || m.length == 0) return;
    SmfTrackOut& t = tracks_[midi_stream_module(static_cast<MidiStream>(m.stream))];
    const int64_t tick = m.at / TIME_UNITS_PER_US;
    if (m.kind == MIDI_MSG_REALTIME) {
        t.waiting.push_back({tick, m.bytes[0]});
        if (t.waiting.size() > WAITING_MAX) drain(t, INT64_MAX);
    } else {
        drain(t, tick);
        write_event(t, tick, m);
    }
    if (t.buffer.size() >= FLUSH_BYTES) flush(t);
}

int SmfSink::finish(MachineTime end) {
    if (!file_) return SINK_E_WRITE;
    const int64_t end_tick = end / TIME_UNITS_PER_US;
    for (SmfTrackOut& t : tracks_) {
        drain(t, INT64_MAX);
        put_delta(t, end_tick);
        t.buffer.insert(t.buffer.end(), {0xFF, 0x2F, 0x00});
        flush(t);
    }
    for (int module = 0; module < 2; ++module) {
        SmfTrackOut& t = tracks_[module];
        std::vector<uint8_t> length;
        put_be(length, t.length, 4);
        if (module == 0 && seekable_) {
            // Module 1's body is in place: fill in its length.
            if (std::fseek(file_, track1_length_at_, SEEK_SET) != 0) sink_file_failed(watch_, errno);
            put(length.data(), 4, file_);
            if (std::fseek(file_, 0, SEEK_END) != 0) sink_file_failed(watch_, errno);
            continue;
        }
        const uint8_t tag[4] = {'M', 'T', 'r', 'k'};
        put(tag, 4, file_);
        put(length.data(), 4, file_);
        if (!t.to || std::fseek(t.to, 0, SEEK_SET) != 0) {
            sink_file_failed(watch_, errno);
            continue;
        }
        uint8_t chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, t.to)) > 0) put(chunk, n, file_);
        if (std::ferror(t.to)) sink_file_failed(watch_, errno);
    }
    const int result = sink_close_file(file_, watch_.failed);
    if (result != 0) sink_file_failed(watch_, errno);
    return result;
}
