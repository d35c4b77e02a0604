#include "song_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

void put_be32(Bytes& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

void put_be16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Copies s into out at offset, blank-padded to width bytes (cut when longer).
void put_padded(Bytes& out, size_t offset, const std::string& s, size_t width) {
    for (size_t i = 0; i < width; i++) out[offset + i] = i < s.size() ? static_cast<uint8_t>(s[i]) : ' ';
}

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

Bytes vlq(uint32_t value) {
    Bytes out;
    out.push_back(static_cast<uint8_t>(value & 0x7F));
    while (value >>= 7) out.insert(out.begin(), static_cast<uint8_t>(0x80 | (value & 0x7F)));
    return out;
}

SmfItem delta(uint32_t ticks) { return {vlq(ticks)}; }
SmfItem note_on(uint8_t channel, uint8_t note, uint8_t velocity) {
    return {{static_cast<uint8_t>(0x90 | channel), note, velocity}};
}
SmfItem note_off(uint8_t channel, uint8_t note, uint8_t velocity) {
    return {{static_cast<uint8_t>(0x80 | channel), note, velocity}};
}
SmfItem control(uint8_t channel, uint8_t controller, uint8_t value) {
    return {{static_cast<uint8_t>(0xB0 | channel), controller, value}};
}
SmfItem program(uint8_t channel, uint8_t number) { return {{static_cast<uint8_t>(0xC0 | channel), number}}; }
SmfItem pitch_bend(uint8_t channel, uint16_t value14) {
    return {{static_cast<uint8_t>(0xE0 | channel), static_cast<uint8_t>(value14 & 0x7F),
             static_cast<uint8_t>((value14 >> 7) & 0x7F)}};
}
SmfItem running(std::initializer_list<uint8_t> data) { return {Bytes(data)}; }
SmfItem sysex(const Bytes& data) {
    SmfItem item{{0xF0}};
    append(item.bytes, vlq(static_cast<uint32_t>(data.size())));
    append(item.bytes, data);
    return item;
}
SmfItem meta(uint8_t type, const Bytes& data) {
    SmfItem item{{0xFF, type}};
    append(item.bytes, vlq(static_cast<uint32_t>(data.size())));
    append(item.bytes, data);
    return item;
}
SmfItem meta_text(uint8_t type, const std::string& s) { return meta(type, text_bytes(s)); }
SmfItem text(const std::string& s) { return meta_text(0x01, s); }
SmfItem track_name(const std::string& s) { return meta_text(0x03, s); }
SmfItem instrument_name(const std::string& s) { return meta_text(0x04, s); }
SmfItem tempo(uint32_t us) {
    return meta(0x51, {static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8), static_cast<uint8_t>(us)});
}
SmfItem time_signature(uint8_t numerator, uint8_t denominator_power, uint8_t clocks, uint8_t thirty_seconds) {
    return meta(0x58, {numerator, denominator_power, clocks, thirty_seconds});
}
SmfItem key_signature(int8_t sharps_flats, uint8_t minor) {
    return meta(0x59, {static_cast<uint8_t>(sharps_flats), minor});
}
SmfItem end_of_track() { return meta(0x2F, {}); }
SmfItem raw(const Bytes& bytes) { return {bytes}; }

Bytes track_bytes(const std::vector<SmfItem>& items) {
    Bytes out;
    for (const SmfItem& item : items) append(out, item.bytes);
    return out;
}

SmfBuilder& SmfBuilder::format(uint16_t f) { format_ = f; return *this; }
SmfBuilder& SmfBuilder::division(uint16_t d) { division_ = d; return *this; }
SmfBuilder& SmfBuilder::track_count(uint16_t n) { track_count_ = n; return *this; }
SmfBuilder& SmfBuilder::header_extra(const Bytes& extra) { header_extra_ = extra; return *this; }
SmfBuilder& SmfBuilder::header_length(uint32_t length) { header_length_ = length; return *this; }
SmfBuilder& SmfBuilder::preamble(uint8_t fill) {
    preamble_ = true;
    preamble_fill_ = fill;
    return *this;
}
SmfBuilder& SmfBuilder::track(std::initializer_list<SmfItem> items) { return track(track_bytes(items)); }
SmfBuilder& SmfBuilder::track(const Bytes& data) {
    return track_with_length(static_cast<uint32_t>(data.size()), data);
}
SmfBuilder& SmfBuilder::track_with_length(uint32_t length, const Bytes& data) {
    append(chunks_, {'M', 'T', 'r', 'k'});
    put_be32(chunks_, length);
    append(chunks_, data);
    tracks_++;
    return *this;
}
SmfBuilder& SmfBuilder::chunk(const char id[4], const Bytes& data) {
    chunks_.insert(chunks_.end(), id, id + 4);
    put_be32(chunks_, static_cast<uint32_t>(data.size()));
    append(chunks_, data);
    tracks_++;
    return *this;
}
SmfBuilder& SmfBuilder::trailing(const Bytes& bytes) { trailing_ = bytes; return *this; }

Bytes SmfBuilder::bytes() const {
    Bytes out;
    if (preamble_) out.assign(128, preamble_fill_);
    append(out, {'M', 'T', 'h', 'd'});
    auto data_length = static_cast<uint32_t>(6 + header_extra_.size());
    put_be32(out, header_length_ >= 0 ? static_cast<uint32_t>(header_length_) : data_length);
    put_be16(out, format_);
    put_be16(out, static_cast<uint16_t>(track_count_ >= 0 ? track_count_ : tracks_));
    put_be16(out, division_);
    append(out, header_extra_);
    append(out, chunks_);
    append(out, trailing_);
    return out;
}

RcpEvent rcp_event(uint8_t command, uint8_t b1, uint8_t b2, uint8_t b3) { return {{command, b1, b2, b3}}; }
RcpEvent rcp_note(uint8_t key, uint8_t step, uint8_t gate, uint8_t velocity) {
    return rcp_event(key, step, gate, velocity);
}
RcpEvent rcp_end() { return rcp_event(0xFE); }

RcpBuilder& RcpBuilder::title(const std::string& s) { title_ = s; return *this; }
RcpBuilder& RcpBuilder::memo(const std::string& s) { memo_ = s; return *this; }
RcpBuilder& RcpBuilder::timebase(uint16_t t) { timebase_ = t; return *this; }
RcpBuilder& RcpBuilder::tempo(uint16_t bpm) { tempo_ = bpm; return *this; }
RcpBuilder& RcpBuilder::beat(uint8_t numerator, uint8_t denominator) {
    beat_n_ = numerator;
    beat_d_ = denominator;
    return *this;
}
RcpBuilder& RcpBuilder::key(uint8_t code) { key_ = code; return *this; }
RcpBuilder& RcpBuilder::play_bias(int8_t bias) { play_bias_ = bias; return *this; }
RcpBuilder& RcpBuilder::cm6(const std::string& name) { cm6_ = name; return *this; }
RcpBuilder& RcpBuilder::gsd(const std::string& name) { gsd_ = name; return *this; }
RcpBuilder& RcpBuilder::gsd_b(const std::string& name) { gsd_b_ = name; return *this; }
RcpBuilder& RcpBuilder::rcp3() { rcp3_ = true; return *this; }
RcpBuilder& RcpBuilder::track_count(uint16_t n) { track_count_ = n; return *this; }
RcpBuilder& RcpBuilder::track_count_byte(uint8_t b) { track_count_byte_ = b; return *this; }
RcpBuilder& RcpBuilder::user_exclusive(int n, const Bytes& bytes24) {
    user_exclusive_[n] = bytes24;
    return *this;
}
RcpBuilder& RcpBuilder::skipped_fill(uint8_t fill) { skipped_fill_ = fill; return *this; }
RcpBuilder& RcpBuilder::track(std::initializer_list<RcpEvent> events) {
    RcpTrackDef def;
    def.channel = static_cast<uint8_t>(tracks_.size());
    def.events = events;
    return track(def);
}
RcpBuilder& RcpBuilder::track(const RcpTrackDef& def) {
    tracks_.push_back(def);
    return *this;
}
RcpBuilder& RcpBuilder::fill_tracks(bool on) { fill_tracks_ = on; return *this; }
RcpBuilder& RcpBuilder::trailing(const Bytes& bytes) { trailing_ = bytes; return *this; }

Bytes RcpBuilder::bytes() const {
    if (rcp3_) return rcp3_bytes();
    Bytes out(1414, skipped_fill_);
    static const char signature[] = "RCM-PC98V2.0(C)COME ON MUSIC";
    std::memcpy(out.data(), signature, 28);
    put_padded(out, 32, title_, 64);
    put_padded(out, 96, memo_, 336);
    out[448] = static_cast<uint8_t>(timebase_ & 0xFF);
    out[449] = tempo_;
    out[450] = beat_n_;
    out[451] = beat_d_;
    out[452] = key_;
    out[453] = static_cast<uint8_t>(play_bias_);
    put_padded(out, 454, cm6_, 12);
    put_padded(out, 470, gsd_, 12);
    out[486] = track_count_byte_;
    out[487] = static_cast<uint8_t>(timebase_ >> 8);
    for (int n = 0; n < 8; n++) {
        size_t kept = 1030 + static_cast<size_t>(n) * 48 + 24;
        for (size_t i = 0; i < 24; i++) out[kept + i] = i < user_exclusive_[n].size() ? user_exclusive_[n][i] : 0;
    }

    std::vector<RcpTrackDef> tracks = tracks_;
    size_t wanted = track_count_byte_ == 36 ? 36 : 18;
    if (fill_tracks_) {
        while (tracks.size() < wanted) {
            RcpTrackDef def;
            def.channel = static_cast<uint8_t>(tracks.size());
            def.events = {rcp_end()};
            tracks.push_back(def);
        }
    }
    for (const RcpTrackDef& t : tracks) {
        size_t natural = 44 + t.events.size() * 4 + t.extra.size();
        auto length = static_cast<uint32_t>(t.length >= 0 ? static_cast<size_t>(t.length) : natural);
        size_t s = out.size();
        out.resize(s + 44, skipped_fill_);
        out[s] = static_cast<uint8_t>(length & 0xFF);
        out[s + 1] = static_cast<uint8_t>((length >> 8) & 0xFF);
        out[s + 4] = t.channel;
        out[s + 5] = t.key_shift;
        out[s + 6] = t.step_shift;
        out[s + 7] = t.mode;
        put_padded(out, s + 8, t.comment, 36);
        for (const RcpEvent& e : t.events) out.insert(out.end(), e.b, e.b + 4);
        append(out, t.extra);
    }
    append(out, trailing_);
    return out;
}

Rcp3Event rcp3_event(uint8_t command, uint8_t value2, uint16_t step, uint16_t value1) {
    return {{command, value2, static_cast<uint8_t>(step & 0xFF), static_cast<uint8_t>(step >> 8),
             static_cast<uint8_t>(value1 & 0xFF), static_cast<uint8_t>(value1 >> 8)}};
}
Rcp3Event rcp3_note(uint8_t key, uint16_t step, uint16_t gate, uint8_t velocity) {
    return rcp3_event(key, velocity, step, gate);
}
Rcp3Event rcp3_same_measure(uint16_t index, uint16_t measure) {
    return rcp3_event(0xFC, 0, measure, static_cast<uint16_t>(index + 0x30));
}
Rcp3Event rcp3_exclusive_data(const Bytes& five) {
    Rcp3Event e{{0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7}};
    for (size_t i = 0; i < five.size() && i < 5; i++) e.b[1 + i] = five[i];
    return e;
}

std::vector<Rcp3Event> rcp3_events(const std::vector<RcpEvent>& events) {
    // First the new index of every old one, F7 runs shrinking to
    // ceil(2n / 5) events.
    std::vector<uint16_t> index_of(events.size() + 1);
    size_t out_count = 0;
    for (size_t i = 0; i < events.size();) {
        index_of[i] = static_cast<uint16_t>(out_count);
        if (events[i].b[0] != 0xF7) {
            ++out_count;
            ++i;
            continue;
        }
        size_t run = 0;
        while (i + run < events.size() && events[i + run].b[0] == 0xF7) {
            index_of[i + run] = static_cast<uint16_t>(out_count + run * 2 / 5);
            ++run;
        }
        out_count += (run * 2 + 4) / 5;
        i += run;
    }
    index_of[events.size()] = static_cast<uint16_t>(out_count);

    std::vector<Rcp3Event> out;
    for (size_t i = 0; i < events.size();) {
        const uint8_t* e = events[i].b;
        if (e[0] == 0xF7) {
            Bytes data;
            for (; i < events.size() && events[i].b[0] == 0xF7; ++i) {
                data.push_back(events[i].b[2]);
                data.push_back(events[i].b[3]);
            }
            for (size_t k = 0; k < data.size(); k += 5) {
                out.push_back(rcp3_exclusive_data(Bytes(data.begin() + static_cast<long>(k),
                                                        data.begin() + static_cast<long>(std::min(k + 5, data.size())))));
            }
            continue;
        }
        if (e[0] == 0xFC) {
            // The old target (an offset past the 44 header bytes), at its
            // new index; one past the events stays past them.
            auto offset = static_cast<uint16_t>((e[3] << 8) | (e[2] & 0xFC));
            auto target = static_cast<uint16_t>(static_cast<uint16_t>(offset - 44) >> 2);
            uint16_t mapped = target < index_of.size() ? index_of[target] : target;
            out.push_back(rcp3_same_measure(mapped));
        } else {
            out.push_back(rcp3_event(e[0], e[3], e[1], e[2]));
        }
        ++i;
    }
    return out;
}

Bytes RcpBuilder::rcp3_bytes() const {
    Bytes out(0xC98, skipped_fill_);
    static const char signature[] = "COME ON MUSIC RECOMPOSER RCP3.0";
    std::memcpy(out.data(), signature, 32);
    put_padded(out, 0x20, title_, 128);
    // The memo's 28-byte lines, each padded to the 30 bytes of a line here.
    for (size_t line = 0; line < 12; line++) {
        std::string text = line * 28 < memo_.size() ? memo_.substr(line * 28, 28) : "";
        put_padded(out, 0xA0 + line * 30, text, 30);
    }
    const size_t count = track_count_ >= 0 ? static_cast<size_t>(track_count_) : (track_count_byte_ == 36 ? 36 : 18);
    auto put16 = [&out](size_t at, uint16_t v) {
        out[at] = static_cast<uint8_t>(v & 0xFF);
        out[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put16(0x208, static_cast<uint16_t>(count));
    put16(0x20A, timebase_);
    put16(0x20C, tempo_);
    out[0x20E] = beat_n_;
    out[0x20F] = beat_d_;
    out[0x210] = key_;
    out[0x211] = static_cast<uint8_t>(play_bias_);
    put_padded(out, 0x298, gsd_, 16);
    put_padded(out, 0x2A8, gsd_b_, 16);
    put_padded(out, 0x2B8, cm6_, 16);
    // Each definition: its memo blank-padded to 24 bytes, as the sequencer
    // writes it (so a reader that takes a memo byte for a code shows it),
    // then its 24 codes.
    for (int n = 0; n < 8; n++) {
        size_t def = 0xB18 + static_cast<size_t>(n) * 48;
        put_padded(out, def, "USER EXCLUSIVE " + std::to_string(n + 1), 24);
        for (size_t i = 0; i < 24; i++) out[def + 24 + i] = i < user_exclusive_[n].size() ? user_exclusive_[n][i] : 0;
    }

    std::vector<RcpTrackDef> tracks = tracks_;
    if (fill_tracks_) {
        while (tracks.size() < count) {
            RcpTrackDef def;
            def.channel = static_cast<uint8_t>(tracks.size());
            def.events = {rcp_end()};
            tracks.push_back(def);
        }
    }
    for (const RcpTrackDef& t : tracks) {
        std::vector<Rcp3Event> events = t.events3.empty() ? rcp3_events(t.events) : t.events3;
        size_t natural = 46 + events.size() * 6 + t.extra.size();
        auto length = static_cast<uint32_t>(t.length >= 0 ? static_cast<uint64_t>(t.length) : natural);
        size_t s = out.size();
        out.resize(s + 46, skipped_fill_);
        for (int i = 0; i < 4; i++) out[s + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
        out[s + 4] = static_cast<uint8_t>(&t - tracks.data() + 1);
        out[s + 6] = t.channel;
        out[s + 7] = t.key_shift;
        out[s + 8] = t.step_shift;
        out[s + 9] = t.mode;
        put_padded(out, s + 10, t.comment, 36);
        for (const Rcp3Event& e : events) out.insert(out.end(), e.b, e.b + 6);
        append(out, t.extra);
    }
    append(out, trailing_);
    return out;
}

bool write_host_file(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}
