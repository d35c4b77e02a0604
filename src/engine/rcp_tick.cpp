#include "engine/rcp_tick.h"

#include "engine/rcp_events.h"
#include "engine/rcp_loops.h"
#include "engine/timer.h"
#include "midi_out/midi_out.h"
#include "midi_out/player_settings.h"
#include "midi_out/running_status.h"
#include "song/playback_state.h"

RcpTrackState rcp_track_state[RCP_MAX_TRACKS];
NoteSlot note_slots[RCP_NOTE_SLOTS];

namespace {

constexpr uint8_t ROLAND_TEMPLATE[RCP_ROLAND_BYTES] = {0xF0, 0x41, 0x10, 0x16, 0x12, 0x10,
                                                       0x00, 0x00, 0x00, 0x00, 0xF7};

int track_count() {
    int n = rcp_header.rcp_track_count;
    return n < RCP_MAX_TRACKS ? n : RCP_MAX_TRACKS;
}

// The status rule on a given interface: the running status is the output's,
// whichever track sent it.
void send_status_on(uint8_t track, uint8_t iface, uint8_t status) {
    if (running_status_holds(iface, status)) return;
    midi_track_send(track, status, 1, 0);
    set_running_status(iface, status);
}

// A note-off on the interface its note-on went to, which the track may have
// left since (a channel change in two-port mode).
void send_note_off(const NoteSlot& slot) {
    uint8_t current = track_interface[slot.track];
    track_interface[slot.track] = slot.interface;
    send_status_on(slot.track, slot.interface, slot.status);
    midi_track_send(slot.track, slot.key, 0, 0);
    midi_track_send(slot.track, 0, 0, 1);
    track_interface[slot.track] = current;
}

void send_note_on(uint8_t track, uint8_t status, uint8_t key, uint8_t velocity) {
    rcp_send_status(track, status);
    midi_track_send(track, key, 0, 0);
    midi_track_send(track, velocity, 0, 1);
}

// Reads track t's due events until one has a step time, the track ends, or
// (result -1) the song restarted.
int advance_track(uint8_t t) {
    RcpTrackState& s = rcp_track_state[t];
    uint16_t count = rcp_event_count(t);
    for (uint32_t reads = 0;; ++reads) {
        // The song data need not end its tracks: running off the events ends
        // the track, as does a loop that takes no time and never finishes.
        if (s.event_index >= count || reads >= RCP_EVENTS_PER_TICK_LIMIT) return rcp_end_of_track(t);
        const RcpEventView e = rcp_event_view(t, s.event_index);
        if (rcp_command_has_step(e.command)) s.wait = e.step;
        if (rcp_run_event(t, e) == -1) return -1;
        s.event_index = static_cast<uint16_t>(s.event_index + 1);
        if (s.wait != 0) return 0;
    }
}

}  // namespace

uint16_t rcp_event_count(uint8_t track) {
    if (track >= track_count()) return 0;
    const RcpTrack& tr = rcp_header.tracks[track];
    return tr.events ? tr.event_count : 0;
}

const uint8_t* rcp_event_at(uint8_t track, uint16_t index) {
    return rcp_header.tracks[track].events + uint32_t{index} * static_cast<uint32_t>(rcp_event_bytes());
}

RcpEventView rcp_event_view(uint8_t track, uint16_t index) {
    const uint8_t* e = rcp_event_at(track, index);
    if (rcp_header.form == RCP_FORM_3) {
        return {e[0], static_cast<uint16_t>(e[2] | (e[3] << 8)), static_cast<uint16_t>(e[4] | (e[5] << 8)), e[1], e};
    }
    return {e[0], e[1], e[2], e[3], e};
}

void rcp_send_status(uint8_t track, uint8_t status) { send_status_on(track, track_interface[track], status); }

void rcp_prepare_playback() {
    int n = track_count();
    for (int t = 0; t < n; ++t) {
        uint8_t ch = rcp_header.tracks[t].channel;
        uint8_t channel = ch == RCP_CHANNEL_OFF ? RCP_CHANNEL_OFF : static_cast<uint8_t>(ch & 0x0F);
        rcp_track_state[t].channel.store(channel, std::memory_order_relaxed);
        track_interface[t] = midi_route_channel(ch);
    }
    store(playback.last_status, 0);
    store(playback.finished_tracks, 0);
    store(playback.tick_divider, 0);
    store(playback.tick_phase, 0);
    playback.current_tempo.store(rcp_header.tempo, std::memory_order_relaxed);
    for (NoteSlot& slot : note_slots) slot.gate = 0;
    uint8_t finished = 0;
    int8_t smallest_st = 0;
    for (int t = 0; t < n; ++t) {
        RcpTrackState& s = rcp_track_state[t];
        s.event_index = 0;
        for (int i = 0; i < RCP_ROLAND_BYTES; ++i) s.roland[i] = ROLAND_TEMPLATE[i];
        rcp_reset_loops(s);
        rcp_reset_references(static_cast<uint8_t>(t));
        // A track with no events has no end-of-track event to meet: it has
        // ended before it starts.
        s.done = rcp_header.tracks[t].mode == 1 || rcp_event_count(static_cast<uint8_t>(t)) == 0 ? 1 : 0;
        finished = static_cast<uint8_t>(finished + s.done);
        int8_t st = static_cast<int8_t>(rcp_header.tracks[t].step_shift);
        if (st < smallest_st) smallest_st = st;
    }
    for (int t = 0; t < n; ++t) {
        // The track with the smallest ST reads its first events on the first
        // tick; the others that many ticks later (1-256 ticks).
        int st = static_cast<int8_t>(rcp_header.tracks[t].step_shift);
        rcp_track_state[t].wait = static_cast<uint16_t>(st - smallest_st + 1);
    }
    store(playback.finished_tracks, finished);
}

void rcp_note_on(const RcpEventView& event, uint8_t track) {
    uint16_t gate = event.value1;
    uint8_t velocity = event.value2;
    if (gate == 0 || velocity == 0) return;
    uint8_t channel = rcp_channel(track);
    // A track whose channel is off plays no notes.
    if (channel == RCP_CHANNEL_OFF) return;
    uint8_t shift = rcp_header.tracks[track].key_shift;
    uint8_t key = (shift & 0x80) ? static_cast<uint8_t>(event.command & 0x7F)
                                 : static_cast<uint8_t>((event.command + rcp_header.play_bias + shift) & 0x7F);
    uint8_t status = static_cast<uint8_t>(0x90 | channel);
    uint8_t iface = track_interface[track];
    NoteSlot* free_slot = nullptr;
    for (NoteSlot& slot : note_slots) {
        if (slot.gate == 0) {
            if (!free_slot) free_slot = &slot;
            continue;
        }
        if (slot.interface != iface || slot.status != status || slot.key != key) continue;
        if (slot.track == track) {
            // The note keeps sounding; only its end moves.
            slot.gate = gate;
            return;
        }
        // Another track's note on the same key: it ends and this one takes
        // its slot.
        send_status_on(track, iface, status);
        midi_track_send(track, key, 0, 0);
        midi_track_send(track, 0, 0, 1);
        send_note_on(track, status, key, velocity);
        slot = NoteSlot{iface, status, gate, key, track};
        return;
    }
    if (!free_slot) return;  // 64 notes already sound
    send_note_on(track, status, key, velocity);
    *free_slot = NoteSlot{iface, status, gate, key, track};
}

void rcp_note_off_tick() {
    for (NoteSlot& slot : note_slots) {
        if (slot.gate == 0) continue;
        slot.gate = static_cast<uint16_t>(slot.gate - 1);
        if (slot.gate == 0) send_note_off(slot);
    }
}

int rcp_end_of_track(uint8_t track) {
    RcpTrackState& s = rcp_track_state[track];
    s.done = 1;
    s.wait = 1;
    uint8_t finished = static_cast<uint8_t>(load(playback.finished_tracks) + 1);
    store(playback.finished_tracks, finished);
    if (load(playback.child_running) == 1 && finished == track_count()) {
        // A child process is running: the song starts over by itself so the
        // music goes on under it. Notes still sounding are ended first: the
        // preparation frees their slots, and nothing else would end them.
        for (NoteSlot& slot : note_slots) {
            if (slot.gate == 0) continue;
            send_note_off(slot);
            slot.gate = 0;
        }
        rcp_prepare_playback();
        set_rcp_tempo(64);
        return -1;
    }
    return 0;
}

namespace {

void rcp_one_tick() {
    rcp_note_off_tick();
    int n = track_count();
    for (int t = 0; t < n; ++t) {
        RcpTrackState& s = rcp_track_state[t];
        if (s.done) continue;
        s.wait = static_cast<uint16_t>(s.wait - 1);
        if (s.wait != 0) continue;
        if (advance_track(static_cast<uint8_t>(t)) == -1) break;
    }
}

}  // namespace

void rcp_tick() {
    if (!tick_handler_begin()) return;
    // A tick shorter than the shortest period: each interrupt runs the
    // ticks the time since the last one holds.
    for (uint32_t n = tick_handler_ticks(); n > 0; --n) rcp_one_tick();
    tick_handler_end();
}
