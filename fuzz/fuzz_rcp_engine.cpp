// Recomposer engine on arbitrary songs: bytes loaded through the reader and
// played by rcp_tick on the sim machine for a bounded number of timer
// interrupts. No event may be read outside its track, no loop or reference
// may keep a tick from ending, and the depths stay inside their tables.
//
// Byte 0 chooses the set-up: bit 0 puts the 28-byte signature in front of
// the rest (so the fuzzer spends its time past the signature check), bit 1
// is "-B", bit 2 plays through both S-MPU ports instead of the MPU-PC98,
// bit 3 marks a child process as running (the song restarts at its end).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/settings.h"
#include "engine/rcp_tick.h"
#include "engine/timer.h"
#include "midi_out/midi_open.h"
#include "midi_out/midi_out.h"
#include "platform/platform.h"
#include "song/playback_state.h"
#include "song/song.h"
#include "song_fuzz_file.h"

namespace {

int interrupts = 0;
int interrupt_limit = 0;

// A song can ask for ticks only microseconds apart, faster than the output
// drains: interrupts then nest over the drain. The last allowed interrupt
// masks the timer so that the drain under it can finish.
void counted_tick() {
    if (++interrupts >= interrupt_limit) mask_timer_irq();
    rcp_tick();
}

void check_state() {
    if (playback.finished_tracks.load() > rcp_header.rcp_track_count) std::abort();
    for (int t = 0; t < rcp_header.rcp_track_count; ++t) {
        const RcpTrackState& s = rcp_track_state[t];
        if (s.loop_depth > RCP_MAX_LOOP_DEPTH || s.same_depth > RCP_MAX_SAME_DEPTH || s.armed_count > RCP_MAX_ARMED) {
            std::abort();
        }
        if (!s.done && s.event_index > rcp_header.tracks[t].event_count) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char signature[] = "RCM-PC98V2.0(C)COME ON MUSIC";
    if (size == 0) return 0;
    uint8_t setup = data[0];
    std::vector<uint8_t> file;
    if (setup & 1) file.assign(signature, signature + 28);
    file.insert(file.end(), data + 1, data + size);
    const char* path = song_fuzz_put(file.data(), file.size());
    SimMachine& m = sim();
    m.heap_limit = 0;

    settings_reset();
    midi_out_reset();
    m.bus.midi_setup.smpu.present = true;
    if (setup & 2) parse_option("-B");
    if (setup & 4) {
        parse_option("-SMPUA");
        parse_option("-SMPUB");
    } else {
        parse_option("-MPU");
        m.bus.midi_setup.smpu.present = false;
    }
    if (midi_open_interfaces() != 0) std::abort();
    uint64_t heap_before = m.heap_used;

    if (load_rcp_song(path) == SONG_OK) {
        song_is_smf = 0;
        playback.child_running = (setup & 8) ? 1 : 0;
        playback.drain_busy = 0;
        read_clock_flag();
        rcp_prepare_playback();
        check_state();
        install_tick_handler();
        set_vector(VECTOR_TIMER, counted_tick);
        disable_interrupts();
        set_rcp_tempo(64);
        enable_interrupts();
        interrupts = 0;
        // A restarting song can end a track stuck in a loop that takes no
        // time (65,536 reads) in every tick, so it gets fewer interrupts.
        interrupt_limit = playback.child_running ? 40 : 3000;
        unmask_timer_irq();
        while (interrupts < interrupt_limit && playback.finished_tracks.load() != rcp_header.rcp_track_count) {
            int before = interrupts;
            m.run_until(m.now() + 30 * TIME_UNITS_PER_MS);
            if (interrupts != before) check_state();
        }
        mask_timer_irq();
        restore_tick_handler();
        playback.child_running = 0;
    }
    release_song();
    if (m.heap_used != heap_before) std::abort();  // the song's blocks are all freed
    return 0;
}
