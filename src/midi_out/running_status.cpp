#include "midi_out/running_status.h"

#include "midi_out/player_settings.h"
#include "song/playback_state.h"

bool running_status_holds(uint8_t iface, uint8_t status) {
    return status == load(playback.last_status) && iface == load(playback.last_status_interface) &&
           iface != IF_SMPU_A && iface != IF_SMPU_B;
}

void set_running_status(uint8_t iface, uint8_t status) {
    store(playback.last_status, status);
    store(playback.last_status_interface, iface);
}
