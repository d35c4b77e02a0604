#include "midi_out/player_settings.h"

PlayerSettings settings;

void settings_reset() {
    settings = PlayerSettings{};
    settings.dual_port = 2;
    settings.send_reset = 1;
    settings.port_a_interface = IF_MPU98;
    settings.port_b_interface = IF_MPU98;
}
