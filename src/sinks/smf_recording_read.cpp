// The reader of the SMF recording's own form: gives back the bytes each line
// carried, at their microsecond, from a file the recording wrote.
#include "sinks/sink_smf.h"

namespace {

struct Cursor {
    const std::vector<uint8_t>& f;
    size_t at;
    size_t end;
    bool ok = true;

    uint8_t byte() {
        if (at >= end) {
            ok = false;
            return 0;
        }
        return f[at++];
    }
    uint32_t be(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 8 | byte();
        return v;
    }
    uint32_t vlq() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t b = byte();
            v = v << 7 | (b & 0x7F);
            if (!(b & 0x80)) return v;
        }
        ok = false;
        return v;
    }
};

int channel_data_bytes(uint8_t status) { return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2; }

// One module track's events.
bool read_track(Cursor c, std::vector<SmfRecorded>* out) {
    int module = 0;
    int64_t tick = 0;
    uint8_t running = 0;
    bool unsent_status = false;
    while (c.ok && c.at < c.end) {
        tick += c.vlq();
        uint8_t b = c.byte();
        if (b == 0xFF) {
            const uint8_t type = c.byte();
            const uint32_t n = c.vlq();
            if (c.at + n > c.end) return false;
            const uint8_t* d = c.f.data() + c.at;
            if (type == 0x21 && n == 1) module = d[0] ? 1 : 0;
            if (type == 0x7F && n >= 3 && d[0] == 0x7D && d[1] == 'Q' && d[2] == 'R')
                out->push_back({module, tick, std::vector<uint8_t>(d + 3, d + n)});
            if (type == 0x7F && n == 3 && d[0] == 0x7D && d[1] == 'Q' && d[2] == 'S') unsent_status = true;
            if (type == 0x2F) return true;
            c.at += n;
            running = 0;
        } else if (b == 0xF0 || b == 0xF7) {
            const uint32_t n = c.vlq();
            if (c.at + n > c.end) return false;
            std::vector<uint8_t> bytes;
            if (b == 0xF0) bytes.push_back(0xF0);
            bytes.insert(bytes.end(), c.f.begin() + static_cast<long>(c.at), c.f.begin() + static_cast<long>(c.at + n));
            out->push_back({module, tick, bytes});
            c.at += n;
            running = 0;
        } else {
            std::vector<uint8_t> bytes;
            if (b & 0x80) {
                running = b;
                if (!unsent_status) bytes.push_back(b);
            } else {
                if (!running) return false;
                --c.at;
            }
            unsent_status = false;
            for (int i = 0; i < channel_data_bytes(running); ++i) bytes.push_back(c.byte());
            out->push_back({module, tick, bytes});
        }
    }
    return c.ok;
}

}  // namespace

bool smf_recording_read(const std::vector<uint8_t>& file, std::vector<SmfRecorded>* out) {
    out->clear();
    Cursor head{file, 0, file.size()};
    if (head.be(4) != 0x4D546864 || head.be(4) != 6 || head.be(2) != 1) return false;
    const uint32_t tracks = head.be(2);
    if (head.be(2) != SMF_RECORD_DIVISION || !head.ok) return false;
    size_t at = head.at;
    for (uint32_t i = 0; i < tracks; ++i) {
        Cursor c{file, at, file.size()};
        if (c.be(4) != 0x4D54726B) return false;
        const uint32_t length = c.be(4);
        if (!c.ok || c.at + length > file.size()) return false;
        if (i > 0 && !read_track(Cursor{file, c.at, c.at + length}, out)) return false;
        at = c.at + length;
    }
    return true;
}
