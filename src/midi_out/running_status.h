// The running status of the output: the last status byte sent and the
// interface it went to, so a repeated status need not go again.
#pragma once

#include <cstdint>

// True when status is already the running status of interface iface, so the
// byte need not go again; never on the S-MPU, whose words carry their status.
bool running_status_holds(uint8_t iface, uint8_t status);

// Records status as the running status, sent on interface iface.
void set_running_status(uint8_t iface, uint8_t status);
