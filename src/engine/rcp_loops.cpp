#include "engine/rcp_loops.h"

namespace {

constexpr uint8_t CMD_SAME_MEASURE = 0xFC;

// A Recomposer 3 reference names its target as the event index + 0x30.
constexpr uint16_t RCP3_TARGET_BASE = 0x30;

// Index of the event a reference names. In a 4-byte track: an offset pair
// counting bytes from the start of the track block, 44 header bytes before
// the 4-byte events, the low two bits not part of it. In a 6-byte track: a
// 16-bit index + 0x30 where a 4-byte event has its offset. Unsigned 16-bit,
// as stored: a target below the base wraps past every event.
uint16_t reference_target(uint8_t track, uint16_t index) {
    const uint8_t* e = rcp_event_at(track, index);
    if (rcp_header.form == RCP_FORM_3) {
        return static_cast<uint16_t>(static_cast<uint16_t>(e[4] | (e[5] << 8)) - RCP3_TARGET_BASE);
    }
    uint16_t offset = static_cast<uint16_t>((e[3] << 8) | (e[2] & 0xFC));
    return static_cast<uint16_t>(static_cast<uint16_t>(offset - RCP_TRACK_HEADER_BYTES) >> 2);
}

// The armed return: a loop repeat that started inside a referenced measure
// goes back out after the same-measure event that entered it. True when it
// applied.
bool armed_return(RcpTrackState& s) {
    uint8_t n = s.armed_count;
    uint8_t level = s.loop_depth;
    if (n == 0 || s.armed_level[n] != level || s.armed_flag[n] != 1) return false;
    s.event_index = s.armed_return[n];
    s.armed_flag[n] = 0;
    if (s.loop_remaining[level] == 1) s.armed_count = static_cast<uint8_t>(n - 1);  // the loop's last pass
    if (s.same_depth != 0 && s.depth_flag[s.same_depth] != 1) s.same_depth = static_cast<uint8_t>(s.same_depth - 1);
    return true;
}

void leave_reference(RcpTrackState& s) {
    s.event_index = s.same_return;
    s.same_depth = static_cast<uint8_t>(s.same_depth - 1);
}

// Where a chain of references ends, per track and per event: a chain is
// followed once, and every reference on it remembers the end, so a song of
// long chains costs no more than its events.
constexpr uint16_t CHAIN_NOWHERE = 0xFFFF;   // past the last event, or a circle
constexpr uint16_t CHAIN_AT_FIRST = 0xFFFE;  // a reference at the first event
// A target is a 16-bit offset over 4, so every index a chain meets is below this.
constexpr uint32_t CHAIN_INDICES = RCP_CHAIN_INDICES;

// Entry x: 0 not followed yet, CHAIN_WALKING on the chain being followed,
// else the chain's end (an event index + 1, CHAIN_NOWHERE, CHAIN_AT_FIRST).
constexpr uint16_t CHAIN_WALKING = 0xFFFD;

}  // namespace

uint16_t g_chain_end[RCP_MAX_TRACKS][RCP_CHAIN_INDICES];

namespace {

uint16_t chain_known(uint16_t end) { return end < CHAIN_INDICES ? static_cast<uint16_t>(end + 1) : end; }
uint16_t chain_found(uint16_t known) { return known <= CHAIN_INDICES ? static_cast<uint16_t>(known - 1) : known; }

bool is_reference(uint8_t track, uint16_t index, uint16_t count) {
    return index < count && index != 0 && rcp_event_at(track, index)[0] == CMD_SAME_MEASURE;
}

// The first event that is not a reference, reading from index on; or
// CHAIN_NOWHERE, or CHAIN_AT_FIRST when the chain reaches a reference at
// the first event.
uint16_t chain_end(uint8_t track, uint16_t index) {
    const uint16_t count = rcp_event_count(track);
    uint16_t* known = g_chain_end[track];
    uint16_t end = CHAIN_NOWHERE;
    for (uint16_t x = index;;) {
        if (x >= count) break;
        const uint8_t* e = rcp_event_at(track, x);
        if (e[0] != CMD_SAME_MEASURE) {
            end = x;
            break;
        }
        if (x == 0) {
            end = CHAIN_AT_FIRST;
            break;
        }
        if (known[x] == CHAIN_WALKING) break;  // back on this chain: a circle
        if (known[x] != 0) {
            end = chain_found(known[x]);
            break;
        }
        known[x] = CHAIN_WALKING;
        x = reference_target(track, x);
    }
    for (uint16_t x = index; is_reference(track, x, count) && known[x] == CHAIN_WALKING;) {
        known[x] = chain_known(end);
        x = reference_target(track, x);
    }
    return end;
}

}  // namespace

void rcp_reset_loops(RcpTrackState& s) {
    // Every entry is cleared, not just the first ten: a flag left from an
    // earlier song or pass would change how this one plays.
    s.loop_depth = 0;
    s.same_depth = 0;
    s.armed_count = 0;
    for (uint16_t& r : s.loop_remaining) r = 0;
    for (uint8_t& f : s.depth_flag) f = 0;
    for (uint8_t& f : s.armed_flag) f = 0;
    for (uint8_t& l : s.armed_level) l = 0;
}

void rcp_reset_references(uint8_t track) {
    uint32_t count = rcp_event_count(track);
    if (count > CHAIN_INDICES) count = CHAIN_INDICES;
    for (uint32_t x = 0; x < count; ++x) g_chain_end[track][x] = 0;
}

void rcp_loop_start(uint8_t track) {
    RcpTrackState& s = rcp_track_state[track];
    if (s.loop_depth == RCP_MAX_LOOP_DEPTH) return;
    s.loop_depth = static_cast<uint8_t>(s.loop_depth + 1);
    s.loop_return[s.loop_depth] = s.event_index;
    // A loop that starts inside a referenced measure: its repeats must come
    // back out of the measure. The stack holds 32 returns; a loop start
    // beyond that gets none and repeats inside the measure only.
    if (s.same_depth != 0 && s.depth_flag[s.same_depth] == 0 && s.armed_count < RCP_MAX_ARMED) {
        uint8_t n = static_cast<uint8_t>(s.armed_count + 1);
        s.armed_count = n;
        s.armed_flag[n] = 1;
        s.armed_return[n] = s.same_return;
        s.armed_level[n] = s.loop_depth;
    }
}

void rcp_loop_end(uint8_t track) {
    RcpTrackState& s = rcp_track_state[track];
    uint8_t level = s.loop_depth;
    if (level == 0) return;
    uint16_t i = s.event_index;
    const uint16_t count = rcp_event_view(track, i).step;
    if (s.loop_remaining[level] == 0) {
        // 0 repeats 256 times (a 4-byte count is a byte; a 6-byte count up
        // to 65,535 is taken as it is).
        s.loop_remaining[level] = count == 0 ? 256 : count;
        if (s.same_depth != 0) {
            s.depth_flag[s.same_depth] = 1;
            s.depth_loop_end[s.same_depth] = i;
        }
    } else if (s.same_depth >= 2 && s.depth_flag[s.same_depth - 1] == 1 && s.depth_loop_end[s.same_depth - 1] == i) {
        // Back at a loop end first met one reference further out.
        s.same_depth = static_cast<uint8_t>(s.same_depth - 1);
    }
    s.loop_remaining[level] = static_cast<uint16_t>(s.loop_remaining[level] - 1);
    if (s.loop_remaining[level] == 0) {
        s.loop_depth = static_cast<uint8_t>(level - 1);
        uint8_t d = s.same_depth;
        if (d != 0 && s.depth_flag[d] == 1 && s.depth_loop_end[d] == i) s.depth_flag[d] = 0;
        return;
    }
    uint8_t n = s.armed_count;
    if (n != 0 && s.armed_level[n] == level) s.armed_flag[n] = 1;
    s.event_index = s.loop_return[level];
}

void rcp_measure_end(uint8_t track) {
    RcpTrackState& s = rcp_track_state[track];
    if (armed_return(s)) return;
    if (s.same_depth != 0 && s.depth_flag[s.same_depth] != 1) leave_reference(s);
}

void rcp_same_measure(uint8_t track) {
    RcpTrackState& s = rcp_track_state[track];
    if (armed_return(s)) return;
    if (s.same_depth != 0 && s.depth_flag[s.same_depth] == 0) {
        leave_reference(s);
        return;
    }
    uint16_t i = s.event_index;
    uint16_t target = chain_end(track, reference_target(track, i));
    // A target past the last event names nothing, and a chain that runs in
    // a circle never reaches an event: such a reference is passed over as if
    // it were not there.
    if (target == CHAIN_NOWHERE) return;
    uint16_t saved_return = s.same_return;
    s.same_return = i;
    if (target == CHAIN_AT_FIRST) {
        // The measure-end step, with the event before the first as the
        // current one; when it changes nothing the first event is read next.
        // A chain that starts at the first event itself would then run again
        // without end, so it is passed over instead.
        s.event_index = 0xFFFF;
        rcp_measure_end(track);
        if (i == 0 && s.event_index == 0xFFFF) {
            s.event_index = i;
            s.same_return = saved_return;
        }
        return;
    }
    s.event_index = static_cast<uint16_t>(target - 1);
    if (s.same_depth < RCP_MAX_SAME_DEPTH) s.same_depth = static_cast<uint8_t>(s.same_depth + 1);
}
