#include "engine/smf_engine.h"

#include <algorithm>

#include "engine/timer.h"
#include "midi_out/midi_out.h"
#include "midi_out/player_settings.h"
#include "midi_out/running_status.h"
#include "song/playback_state.h"

SmfTrackCursor smf_cursor[SMF_MAX_TRACKS];
uint32_t smf_tempo_us = SMF_START_TEMPO_US;

namespace {

// Fixed data lengths of the meta events whose length byte is not read.
constexpr uint8_t META_PORT_PREFIX = 0x21;
constexpr uint8_t META_END_OF_TRACK = 0x2F;
constexpr uint8_t META_TEMPO = 0x51;
constexpr uint8_t META_TIME_SIGNATURE = 0x58;
constexpr uint8_t META_KEY_SIGNATURE = 0x59;

// How an event left its track.
enum EventEnd { EVENT_NEXT, EVENT_TRACK_ENDED, EVENT_RESTARTED };

// The reader never loads more than the table holds; the clamp keeps a
// stray header value from walking off the cursors.
int track_count() { return smf_header.track_count < SMF_MAX_TRACKS ? smf_header.track_count : SMF_MAX_TRACKS; }

uint32_t bytes_left(int t) {
    const SmfTrackCursor& c = smf_cursor[t];
    uint32_t length = smf_header.tracks[t].length;
    return c.position < length ? length - c.position : 0;
}

uint8_t byte_at(int t, uint32_t offset) { return smf_header.tracks[t].data[smf_cursor[t].position + offset]; }

// Reads a variable-length quantity of at most 4 bytes at the cursor; false
// when the track's data ends inside it.
bool read_vlq(int t, uint32_t* value) {
    uint8_t bytes[4];
    int n = 0;
    do {
        if (bytes_left(t) == 0) return false;
        bytes[n] = byte_at(t, 0);
        ++smf_cursor[t].position;
        ++n;
    } while ((bytes[n - 1] & 0x80) && n < 4);
    *value = decode_vlq(n, bytes);
    return true;
}

void send(int t, uint8_t byte, uint8_t is_status, uint8_t is_last) {
    // The routing table may have room for fewer tracks than a song can hold.
    if (t >= MIDI_MAX_TRACKS) return;
    midi_track_send(static_cast<uint16_t>(t), byte, is_status, is_last);
}

// Sends a channel status byte unless the interface already has it as its
// running status; the S-MPU's words always carry the status.
void send_status(int t, uint8_t status) {
    uint8_t iface = t < MIDI_MAX_TRACKS ? track_interface[t] : static_cast<uint8_t>(settings.port_a_interface);
    if (running_status_holds(iface, status)) return;
    send(t, status, 1, 0);
    set_running_status(iface, status);
}

// The track's end: at its end-of-track event, or where its data runs out.
EventEnd end_track(int t) {
    smf_cursor[t].done = 1;
    uint8_t finished = static_cast<uint8_t>(load(playback.finished_tracks) + 1);
    store(playback.finished_tracks, finished);
    if (load(playback.child_running) == 1 && finished == track_count()) {
        // A child process is running: the song starts over by itself so the
        // music goes on under it.
        smf_reset_playback();
        smf_read_first_deltas();
        set_smf_tempo(smf_tempo_us);
        return EVENT_RESTARTED;
    }
    return EVENT_TRACK_ENDED;
}

// F0 (sent) or F7 (not sent) with its length and data bytes, sent whole or,
// when the data runs past the track, not at all.
EventEnd handle_exclusive(int t, bool send_f0) {
    SmfTrackCursor& c = smf_cursor[t];
    ++c.position;
    uint32_t n = 0;
    if (!read_vlq(t, &n) || n > bytes_left(t)) return end_track(t);
    if (send_f0) send(t, 0xF0, 1, 0);
    for (uint32_t i = 0; i < n; ++i) send(t, byte_at(t, i), 0, i + 1 == n ? 1 : 0);
    c.position += n;
    store(playback.last_status, 0);
    return EVENT_NEXT;
}

EventEnd handle_meta(int t) {
    SmfTrackCursor& c = smf_cursor[t];
    ++c.position;  // at the type byte
    if (bytes_left(t) == 0) return end_track(t);
    uint8_t type = byte_at(t, 0);
    // The lengths of these types are taken as fixed, not read.
    uint32_t fixed = 0;
    switch (type) {
    case META_PORT_PREFIX: fixed = 1; break;
    case META_END_OF_TRACK: c.position += 2; return end_track(t);
    case META_TEMPO: fixed = 3; break;
    case META_TIME_SIGNATURE: fixed = 4; break;
    case META_KEY_SIGNATURE: fixed = 2; break;
    default: {
        ++c.position;
        uint32_t n = 0;
        if (!read_vlq(t, &n) || n > bytes_left(t)) return end_track(t);
        c.position += n;
        return EVENT_NEXT;
    }
    }
    if (bytes_left(t) < 2 + fixed) return end_track(t);
    c.position += 2;
    switch (type) {
    case META_PORT_PREFIX:
        if (settings.dual_port == 2 && t < MIDI_MAX_TRACKS) {
            track_interface[t] = byte_at(t, 0) == 0 ? settings.port_a_interface : settings.port_b_interface;
        }
        break;
    case META_TEMPO: {
        uint32_t tempo = (uint32_t{byte_at(t, 0)} << 16) | (uint32_t{byte_at(t, 1)} << 8) | byte_at(t, 2);
        set_smf_tempo(tempo);
        smf_info.tempo_bpm.store(smf_shown_tempo(tempo), std::memory_order_relaxed);
        break;
    }
    case META_TIME_SIGNATURE: {
        smf_info.beat_numerator.store(byte_at(t, 0), std::memory_order_relaxed);
        uint8_t dd = byte_at(t, 1);
        smf_info.beat_denominator.store(dd < 8 ? static_cast<uint8_t>(1u << dd) : 0, std::memory_order_relaxed);
        break;
    }
    case META_KEY_SIGNATURE:
        smf_info.key_sf.store(static_cast<int8_t>(byte_at(t, 0)), std::memory_order_relaxed);
        smf_info.key_mi.store(byte_at(t, 1), std::memory_order_relaxed);
        break;
    default: break;
    }
    c.position += fixed;
    return EVENT_NEXT;
}

bool one_data_byte(uint8_t status) { return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0; }
bool is_bank_select(uint8_t status, uint8_t controller) {
    return settings.no_bank_change == 1 && (status & 0xF0) == 0xB0 && (controller == 0x00 || controller == 0x20);
}

// A channel message: status at offset 0 when has_status, then its data.
// A message whose bytes run past the track is not sent.
EventEnd handle_channel_message(int t, bool has_status) {
    SmfTrackCursor& c = smf_cursor[t];
    uint8_t status = has_status ? byte_at(t, 0) : c.running_status;
    uint32_t head = has_status ? 1 : 0;
    uint32_t data = one_data_byte(status) ? 1 : 2;
    if (bytes_left(t) < head + data) return end_track(t);
    if (has_status) c.running_status = status;
    if (is_bank_select(status, byte_at(t, head))) {
        c.position += head + 2;
        return EVENT_NEXT;
    }
    // A data byte with no status yet: the two bytes are passed over, since
    // nothing meaningful can be sent for them.
    if (status == 0) {
        c.position += 2;
        return EVENT_NEXT;
    }
    if (has_status) c.channel.store(status & 0x0F, std::memory_order_relaxed);
    send_status(t, status);
    c.position += head;
    if (data == 1) {
        send(t, byte_at(t, 0) & 0x7F, 0, 1);
    } else {
        send(t, byte_at(t, 0) & 0x7F, 0, 0);
        send(t, byte_at(t, 1) & 0x7F, 0, 1);
    }
    c.position += data;
    return EVENT_NEXT;
}

EventEnd handle_event(int t) {
    if (bytes_left(t) == 0) return end_track(t);
    uint8_t b = byte_at(t, 0);
    switch (b) {
    case 0xF0: return handle_exclusive(t, true);
    case 0xF7: return handle_exclusive(t, false);
    case 0xFF: return handle_meta(t);
    default: return handle_channel_message(t, (b & 0x80) != 0);
    }
}

}  // namespace

uint8_t smf_shown_tempo(uint32_t tempo_us) {
    uint32_t ms = tempo_us / 1'000;
    if (ms == 0) return 255;
    uint32_t bpm = 60'000 / ms;
    return bpm > 255 ? 255 : static_cast<uint8_t>(bpm);
}

void smf_assign_ports() {
    for (int t = 0; t < MIDI_MAX_TRACKS; ++t) track_interface[t] = settings.port_a_interface;
}

void smf_reset_playback() {
    store(playback.last_status, 0);
    store(playback.tick_divider, 0);
    store(playback.tick_phase, 0);
    smf_tempo_us = SMF_START_TEMPO_US;
    uint8_t finished = 0;
    for (int t = 0; t < track_count(); ++t) {
        SmfTrackCursor& c = smf_cursor[t];
        c.done = smf_header.tracks[t].length == 0 ? 1 : 0;
        finished = static_cast<uint8_t>(finished + c.done);
        c.position = 0;
        c.delta = 0;
        c.elapsed = 0;
        c.running_status = 0;
        c.channel.store(0xFF, std::memory_order_relaxed);
    }
    store(playback.finished_tracks, finished);
}

void smf_read_first_deltas() {
    for (int t = 0; t < track_count(); ++t) {
        SmfTrackCursor& c = smf_cursor[t];
        c.delta = 0;
        if (c.done) continue;
        // A track too short for its first delta ends in its first tick.
        if (!read_vlq(t, &c.delta)) c.position = smf_header.tracks[t].length;
    }
}

namespace {

// One musical tick of every track; false when the song started over in it.
bool smf_one_tick() {
    for (int t = 0; t < track_count(); ++t) {
        SmfTrackCursor& c = smf_cursor[t];
        if (c.done) continue;
        bool restarted = false;
        while (c.delta == c.elapsed) {
            c.elapsed = 0;
            EventEnd e = handle_event(t);
            if (e == EVENT_RESTARTED) restarted = true;
            if (e != EVENT_NEXT) break;
            if (!read_vlq(t, &c.delta)) {
                restarted = end_track(t) == EVENT_RESTARTED;
                break;
            }
        }
        if (restarted) return false;
        ++c.elapsed;
    }
    return true;
}

// Ticks before the one in which a track's next event falls due.
uint32_t ticks_to_next_event() {
    uint32_t gap = UINT32_MAX;
    for (int t = 0; t < track_count(); ++t) {
        const SmfTrackCursor& c = smf_cursor[t];
        if (!c.done && c.delta - c.elapsed < gap) gap = c.delta - c.elapsed;
    }
    return gap;
}

}  // namespace

void smf_tick() {
    if (!tick_handler_begin()) return;
    // Several ticks in one interrupt (ticks shorter than the shortest
    // period) step over those in which no event falls due.
    for (uint32_t left = tick_handler_ticks(); left > 0; --left) {
        if (const uint32_t skip = std::min(ticks_to_next_event(), left - 1); skip > 0) {
            for (int t = 0; t < track_count(); ++t) smf_cursor[t].elapsed += smf_cursor[t].done ? 0 : skip;
            left -= skip;
        }
        if (!smf_one_tick()) break;
    }
    tick_handler_end();
}
