#include "app/player_reset.h"

#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "app/console_setup.h"
#include "app/exit.h"
#include "app/play_song.h"
#include "app/user_command.h"
#include "app/quelp_main.h"
#include "config/config.h"
#include "engine/rcp_loops.h"
#include "engine/rcp_tick.h"
#include "engine/smf_engine.h"
#include "engine/timer.h"
#include "filer/filer.h"
#include "filer/filer_list.h"
#include "filer/selected_files.h"
#include "midi_out/midi_out.h"
#include "midi_out/player_settings.h"
#include "screen/play_refresh.h"
#include "screen/play_screen.h"
#include "song/playback_state.h"
#include "song/song.h"
#include "transfer/gsd.h"

namespace {

// Destroys x and builds it again on zero bytes (padding included) with the
// type's own member initializers, as a variable of static storage starts.
// Works for the records holding atomics, which cannot be assigned.
template <class T>
void power_on(T& x) {
    if constexpr (std::is_array_v<T>) {
        for (auto& element : x) power_on(element);
    } else {
        std::destroy_at(&x);
        std::memset(static_cast<void*>(&x), 0, sizeof x);
        ::new (static_cast<void*>(&x)) T();
    }
}

// The load-time value of each; where the definition gives one other than
// zero, the reset applies the same.
const PlayerGlobal globals[] = {
    // app
    {"saved_stop_vector", &saved_stop_vector, sizeof saved_stop_vector, [] { power_on(saved_stop_vector); }},
    {"start_drive", &start_drive, sizeof start_drive, [] { power_on(start_drive); }},
    {"start_dir", &start_dir, sizeof start_dir, [] { power_on(start_dir); }},
    {"drive_recorded", &drive_recorded, sizeof drive_recorded, [] { power_on(drive_recorded); }},
    {"dir_recorded", &dir_recorded, sizeof dir_recorded, [] { power_on(dir_recorded); }},
    {"interfaces_open", &interfaces_open, sizeof interfaces_open, [] { power_on(interfaces_open); }},
    {"timer_ran_before_stop", &timer_ran_before_stop, sizeof timer_ran_before_stop,
     [] { power_on(timer_ran_before_stop); }},
    {"g_song_path", &g_song_path, sizeof g_song_path, [] { g_song_path = no_song_path; }},
    {"user_command_redraw", &user_command_redraw, sizeof user_command_redraw, [] { power_on(user_command_redraw); }},
    {"command_values", &command_values, sizeof command_values, [] { power_on(command_values); }},
    // config
    {"config", &config, sizeof config, [] { power_on(config); }},
    {"config_reader", &config_reader, sizeof config_reader, [] { power_on(config_reader); }},
    // song
    {"playback", &playback, sizeof playback, [] { power_on(playback); }},
    {"song_is_smf", &song_is_smf, sizeof song_is_smf, [] { power_on(song_is_smf); }},
    {"rcp_header", &rcp_header, sizeof rcp_header, [] { power_on(rcp_header); }},
    {"smf_header", &smf_header, sizeof smf_header, [] { power_on(smf_header); }},
    {"smf_info", &smf_info, sizeof smf_info, [] { power_on(smf_info); }},
    // midi_out
    {"mpu98_queue", &mpu98_queue, sizeof mpu98_queue, [] { power_on(mpu98_queue); }},
    {"rs232c_queue", &rs232c_queue, sizeof rs232c_queue, [] { power_on(rs232c_queue); }},
    {"sb16_queue", &sb16_queue, sizeof sb16_queue, [] { power_on(sb16_queue); }},
    {"queue_spare_blocks", &queue_spare_blocks, sizeof queue_spare_blocks, [] { power_on(queue_spare_blocks); }},
    {"smpu_track_packer", &smpu_track_packer, sizeof smpu_track_packer, [] { power_on(smpu_track_packer); }},
    {"smpu_foreground_packer", &smpu_foreground_packer, sizeof smpu_foreground_packer,
     [] { power_on(smpu_foreground_packer); }},
    {"f5_port", &f5_port, sizeof f5_port, [] { power_on(f5_port); }},
    {"track_interface", &track_interface, sizeof track_interface, [] { power_on(track_interface); }},
    {"smpu_stalled", &smpu_stalled, sizeof smpu_stalled, [] { power_on(smpu_stalled); }},
    {"settings", &settings, sizeof settings, [] { power_on(settings); }},
    {"smpu_ports", &smpu_ports, sizeof smpu_ports, [] { smpu_set_base(SMPU_DEFAULT_BASE >> 8); }},
    {"mpu98_ports", &mpu98_ports, sizeof mpu98_ports, [] { mpu98_set_base(MPU98_DEFAULT_DATA >> 8); }},
    {"sb16_ports", &sb16_ports, sizeof sb16_ports, [] { sb16_set_base(SB16_DEFAULT_BASE & 0xFF); }},
    // engine
    {"rcp_track_state", &rcp_track_state, sizeof rcp_track_state, [] { power_on(rcp_track_state); }},
    {"note_slots", &note_slots, sizeof note_slots, [] { power_on(note_slots); }},
    {"g_chain_end", &g_chain_end, sizeof g_chain_end, [] { power_on(g_chain_end); }},
    {"smf_cursor", &smf_cursor, sizeof smf_cursor, [] { power_on(smf_cursor); }},
    {"fast_ticks", &fast_ticks, sizeof fast_ticks, [] { power_on(fast_ticks); }},
    {"smf_tempo_us", &smf_tempo_us, sizeof smf_tempo_us, [] { smf_tempo_us = SMF_START_TEMPO_US; }},
    // screen
    {"screen_state", &screen_state, sizeof screen_state, [] { power_on(screen_state); }},
    {"shown_values", &shown_values, sizeof shown_values, [] { shown_values_reset(); }},
    // transfer
    {"gsd_transfer", &gsd_transfer, sizeof gsd_transfer, [] { power_on(gsd_transfer); }},
    // filer
    {"filer", &filer, sizeof filer, [] { power_on(filer); }},
    {"filer_list", &filer_list, sizeof filer_list, [] { power_on(filer_list); }},
    {"play_list", &play_list, sizeof play_list, [] { power_on(play_list); }},
    {"reserve_block", &reserve_block, sizeof reserve_block, [] { power_on(reserve_block); }},
    {"selected_files_next", &selected_files_next, sizeof selected_files_next, [] { power_on(selected_files_next); }},
};

}  // namespace

const PlayerGlobal* player_globals(size_t* count) {
    *count = std::size(globals);
    return globals;
}

void player_reset() {
    for (const PlayerGlobal& g : globals) g.reset();
}
