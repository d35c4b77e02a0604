#include "engine/rcp_loops.h"

namespace {

constexpr uint8_t CMD_SAME_MEASURE = 0xFC;

// Index of the event an offset pair names: the offset counts bytes from the
// start of the track block, 44 header bytes before the 4-byte events; the
// low two bits are not part of it. Unsigned 16-bit, as stored.
uint16_t reference_target(const uint8_t* e) {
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
    const uint8_t* e = rcp_event_at(track, i);
    if (s.loop_remaining[level] == 0) {
        s.loop_remaining[level] = e[1] == 0 ? 256 : e[1];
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
    uint16_t count = rcp_event_count(track);
    uint16_t saved_return = s.same_return;
    s.same_return = i;
    uint16_t target = reference_target(rcp_event_at(track, i));
    // A chain of references is followed to the first event that is not
    // one. A chain longer than the track has events runs in a circle, and a
    // target past the last event names nothing: such a reference is passed
    // over as if it were not there.
    for (uint32_t steps = 0;; ++steps) {
        if (target >= count || steps >= count) {
            s.same_return = saved_return;
            return;
        }
        const uint8_t* e = rcp_event_at(track, target);
        if (e[0] != CMD_SAME_MEASURE) break;
        if (target == 0) {
            // The measure-end step, with the event before the first as the
            // current one; when it changes nothing the first event is read
            // next. A chain that starts at the first event itself would
            // then run again without end, so it is passed over instead.
            s.event_index = 0xFFFF;
            rcp_measure_end(track);
            if (i == 0 && s.event_index == 0xFFFF) {
                s.event_index = i;
                s.same_return = saved_return;
            }
            return;
        }
        target = reference_target(e);
    }
    s.event_index = static_cast<uint16_t>(target - 1);
    if (s.same_depth < RCP_MAX_SAME_DEPTH) s.same_depth = static_cast<uint8_t>(s.same_depth + 1);
}
