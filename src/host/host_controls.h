// What the host's own keys do on the real-time machine (host_commands.h
// says which keys they are): the signal keys as their signals, q and n as
// the PC-98's ESC and Space, and the rest through the run's song list, the
// seek, the live level and the keys overlay.
#pragma once

#include <cstdint>

class HostMachine;

// A key the terminal delivered: the key for the PC-98's buffer (the same
// one, or the PC-98 key a host key stands for), or 0 when the host took it.
uint32_t host_controls_key(HostMachine& m, uint32_t key);

// Acts on what the host's keys asked for since the last call (the level);
// at the foreground's key poll, with interrupts enabled.
void host_controls_act(HostMachine& m);

// A song's handler is on the timer vector of m.
bool host_song_playing(HostMachine& m);
