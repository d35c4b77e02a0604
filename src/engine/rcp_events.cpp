#include "engine/rcp_events.h"

#include "engine/rcp_loops.h"
#include "engine/rcp_tick.h"
#include "engine/timer.h"
#include "midi_out/midi_out.h"
#include "midi_out/player_settings.h"
#include "song/playback_state.h"
#include "song/song.h"

namespace {

constexpr uint8_t CMD_USER_EXCLUSIVE_FIRST = 0x90;
constexpr uint8_t CMD_USER_EXCLUSIVE_LAST = 0x97;
constexpr uint8_t CMD_TRACK_EXCLUSIVE = 0x98;
constexpr uint8_t CMD_ROLAND_BASE = 0xDD;
constexpr uint8_t CMD_ROLAND_PARAM = 0xDE;
constexpr uint8_t CMD_ROLAND_DEVICE = 0xDF;
constexpr uint8_t CMD_BANK_PROGRAM = 0xE2;
constexpr uint8_t CMD_KEY_SCAN = 0xE5;
constexpr uint8_t CMD_CHANNEL = 0xE6;
constexpr uint8_t CMD_TEMPO = 0xE7;
constexpr uint8_t CMD_AFTER_TOUCH = 0xEA;
constexpr uint8_t CMD_CONTROL = 0xEB;
constexpr uint8_t CMD_PROGRAM = 0xEC;
constexpr uint8_t CMD_POLY_AFTER_TOUCH = 0xED;
constexpr uint8_t CMD_PITCH_BEND = 0xEE;
constexpr uint8_t CMD_EXCLUSIVE_DATA = 0xF7;
constexpr uint8_t CMD_LOOP_END = 0xF8;
constexpr uint8_t CMD_LOOP_START = 0xF9;
constexpr uint8_t CMD_SAME_MEASURE = 0xFC;
constexpr uint8_t CMD_MEASURE_END = 0xFD;
constexpr uint8_t CMD_END_OF_TRACK = 0xFE;
constexpr uint8_t CMD_END_OF_TRACK_2 = 0xFF;

// Codes inside an exclusive definition.
constexpr uint8_t EX_VALUE_1 = 0x80;
constexpr uint8_t EX_VALUE_2 = 0x81;
constexpr uint8_t EX_CHANNEL = 0x82;
constexpr uint8_t EX_SUM_START = 0x83;
constexpr uint8_t EX_SUM_SEND = 0x84;
constexpr uint8_t EX_END = 0xF7;

// A track whose channel is off sends nothing; its timing and flow control
// still run.
bool silent(uint8_t track) { return rcp_channel(track) == RCP_CHANNEL_OFF; }

// The byte stream of a user or track exclusive, with its running checksum.
struct ExclusiveWriter {
    uint8_t track;
    uint8_t v1, v2;
    uint8_t sum = 0;
    bool summing = false;

    void data(uint8_t b) {
        if (summing) sum = static_cast<uint8_t>(sum + b);
        midi_track_send(track, b, 0, 0);
    }
    // One definition code; false at the code that ends the definition.
    bool code(uint8_t c) {
        switch (c) {
        case EX_VALUE_1: data(v1); break;
        case EX_VALUE_2: data(v2); break;
        case EX_CHANNEL: data(rcp_channel(track)); break;
        // The sum is not cleared here: a second block goes on from the
        // first block's checksum.
        case EX_SUM_START: summing = true; break;
        case EX_SUM_SEND:
            sum = static_cast<uint8_t>((0 - sum) & 0x7F);
            midi_track_send(track, sum, 0, 0);
            summing = false;
            break;
        case EX_END: return false;
        default: data(c); break;
        }
        return true;
    }
};

void exclusive_end(uint8_t track) {
    midi_track_send(track, 0xF7, 0, 1);
    playback.last_status.store(0, std::memory_order_relaxed);
}

}  // namespace

bool rcp_command_has_step(uint8_t c) {
    if (c < 0x80) return true;
    if (c >= CMD_USER_EXCLUSIVE_FIRST && c <= CMD_TRACK_EXCLUSIVE) return true;
    switch (c) {
    case CMD_ROLAND_BASE:
    case CMD_ROLAND_PARAM:
    case CMD_ROLAND_DEVICE:
    case CMD_BANK_PROGRAM:
    case CMD_KEY_SCAN:
    case CMD_CHANNEL:
    case CMD_TEMPO:
    case CMD_AFTER_TOUCH:
    case CMD_CONTROL:
    case CMD_PROGRAM:
    case CMD_POLY_AFTER_TOUCH:
    case CMD_PITCH_BEND: return true;
    default: return false;
    }
}

int rcp_run_event(uint8_t t, const RcpEventView& e) {
    uint8_t c = e.command;
    if (c < 0x80) {
        rcp_note_on(e, t);
        return 0;
    }
    // Data bytes: value 1 is 16-bit in a 6-byte event; only a tempo ratio
    // takes more than its low byte.
    const auto v1 = static_cast<uint8_t>(e.value1);
    const uint8_t v2 = e.value2;
    if (c >= CMD_USER_EXCLUSIVE_FIRST && c <= CMD_USER_EXCLUSIVE_LAST) {
        rcp_user_exclusive(t, static_cast<uint8_t>(c - CMD_USER_EXCLUSIVE_FIRST), v1, v2);
        return 0;
    }
    switch (c) {
    case CMD_TRACK_EXCLUSIVE: rcp_track_exclusive(t, v1, v2); break;
    case CMD_ROLAND_BASE: rcp_roland_base(t, v1, v2); break;
    case CMD_ROLAND_PARAM: rcp_roland_param(t, v1, v2); break;
    case CMD_ROLAND_DEVICE: rcp_roland_device(t, v1, v2); break;
    case CMD_BANK_PROGRAM: rcp_bank_program(t, v1, v2); break;
    case CMD_CHANNEL: rcp_channel_change(t, v1); break;
    case CMD_TEMPO: rcp_tempo_change(e.value1); break;
    case CMD_AFTER_TOUCH: rcp_channel_message(t, 0xD0, v1, 0, 1); break;
    case CMD_CONTROL: rcp_channel_message(t, 0xB0, v1, v2, 2); break;
    case CMD_PROGRAM: rcp_channel_message(t, 0xC0, v1, 0, 1); break;
    case CMD_POLY_AFTER_TOUCH: rcp_channel_message(t, 0xA0, v1, v2, 2); break;
    case CMD_PITCH_BEND: rcp_channel_message(t, 0xE0, v1, v2, 2); break;
    case CMD_LOOP_END: rcp_loop_end(t); break;
    case CMD_LOOP_START: rcp_loop_start(t); break;
    case CMD_SAME_MEASURE: rcp_same_measure(t); break;
    case CMD_MEASURE_END: rcp_measure_end(t); break;
    case CMD_END_OF_TRACK:
    case CMD_END_OF_TRACK_2: return rcp_end_of_track(t);
    default: break;  // key scan and the unknown commands: nothing
    }
    return 0;
}

void rcp_user_exclusive(uint8_t track, uint8_t d, uint8_t v1, uint8_t v2) {
    if (silent(track) || d > 7) return;
    midi_track_send(track, 0xF0, 1, 0);
    ExclusiveWriter w{track, v1, v2};
    const uint8_t* def = rcp_header.user_exclusive[d].bytes;
    for (int i = 0; i < RCP_USER_EXCLUSIVE_BYTES && w.code(def[i]); ++i) {
    }
    exclusive_end(track);
}

void rcp_track_exclusive(uint8_t track, uint8_t v1, uint8_t v2) {
    if (silent(track)) return;
    midi_track_send(track, 0xF0, 1, 0);
    ExclusiveWriter w{track, v1, v2};
    uint16_t count = rcp_event_count(track);
    uint32_t index = uint32_t{rcp_track_state[track].event_index} + 1;
    // The data comes from the 0xF7 events that follow, two bytes each (five
    // in a 6-byte event); they stay in the track and are read afterwards as
    // commands that do nothing.
    const bool six = rcp_header.form == RCP_FORM_3;
    const int first = six ? 1 : 2;
    const int last = six ? RCP3_EVENT_BYTES - 1 : RCP_EVENT_BYTES - 1;
    bool more = true;
    for (; more && index < count; ++index) {
        const uint8_t* e = rcp_event_at(track, static_cast<uint16_t>(index));
        if (e[0] != CMD_EXCLUSIVE_DATA) break;
        for (int i = first; more && i <= last; ++i) more = w.code(e[i]);
    }
    exclusive_end(track);
}

void rcp_roland_base(uint8_t track, uint8_t high, uint8_t middle) {
    rcp_track_state[track].roland[5] = high;
    rcp_track_state[track].roland[6] = middle;
}

void rcp_roland_device(uint8_t track, uint8_t device, uint8_t model) {
    rcp_track_state[track].roland[2] = device;
    rcp_track_state[track].roland[3] = model;
}

void rcp_roland_param(uint8_t track, uint8_t low, uint8_t data) {
    uint8_t* r = rcp_track_state[track].roland;
    r[7] = low;
    r[8] = data;
    r[9] = static_cast<uint8_t>((0 - (r[5] + r[6] + r[7] + r[8])) & 0x7F);
    if (silent(track)) return;
    midi_track_send(track, r[0], 1, 0);
    for (int i = 1; i <= 9; ++i) midi_track_send(track, r[i], 0, 0);
    midi_track_send(track, r[10], 0, 1);
    playback.last_status.store(0, std::memory_order_relaxed);
}

void rcp_bank_program(uint8_t track, uint8_t program, uint8_t bank) {
    if (silent(track)) return;
    uint8_t ch = rcp_channel(track);
    uint8_t control = static_cast<uint8_t>(0xB0 | ch);
    if (settings.no_bank_change != 1) {
        rcp_send_status(track, control);
        midi_track_send(track, 0x00, 0, 0);
        midi_track_send(track, bank, 0, 1);
        // Each S-MPU word needs its status; elsewhere the second control
        // change goes under running status.
        uint8_t iface = track_interface[track];
        if (iface == IF_SMPU_A || iface == IF_SMPU_B) midi_track_send(track, control, 1, 0);
        midi_track_send(track, 0x20, 0, 0);
        midi_track_send(track, 0x00, 0, 1);
    }
    rcp_send_status(track, static_cast<uint8_t>(0xC0 | ch));
    midi_track_send(track, program, 0, 1);
}

void rcp_channel_change(uint8_t track, uint8_t v) {
    uint8_t n = static_cast<uint8_t>(v - 1);
    rcp_track_state[track].channel.store(static_cast<uint8_t>(n & 0x0F), std::memory_order_relaxed);
    // Notes already sounding keep the interface stored in their slots.
    if (settings.dual_port == 2) {
        track_interface[track] = (n & 0x10) ? settings.port_b_interface : settings.port_a_interface;
    }
}

void rcp_tempo_change(uint16_t ratio) {
    // Ratio 0 has no tempo of its own; it plays, and shows, as 100 %.
    if (ratio == 0) ratio = RCP_RATIO_FALLBACK;
    set_rcp_tempo(ratio);
    const uint32_t shown = (uint32_t{rcp_header.tempo} * ratio) / 64;
    // A Recomposer 2 tempo is a byte and so is what it shows (mod 256); a
    // Recomposer 3 tempo shows as it is, up to the 16 bits it is kept in.
    const auto value = rcp_header.form == RCP_FORM_3 ? static_cast<uint16_t>(shown < 0xFFFF ? shown : 0xFFFF)
                                                     : static_cast<uint16_t>(shown & 0xFF);
    playback.current_tempo.store(value, std::memory_order_relaxed);
}

void rcp_channel_message(uint8_t track, uint8_t type, uint8_t d1, uint8_t d2, int data_bytes) {
    if (silent(track)) return;
    if (type == 0xB0 && settings.no_bank_change == 1 && (d1 == 0x00 || d1 == 0x20)) return;
    rcp_send_status(track, static_cast<uint8_t>(type | rcp_channel(track)));
    if (data_bytes == 1) {
        midi_track_send(track, d1, 0, 1);
    } else {
        midi_track_send(track, d1, 0, 0);
        midi_track_send(track, d2, 0, 1);
    }
}
