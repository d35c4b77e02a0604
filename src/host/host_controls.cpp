#include "host/host_controls.h"

#include <csignal>

#include "host/host_commands.h"
#include "host/host_machine.h"
#include "host/status/host_status.h"

namespace {

constexpr uint32_t PC98_ESC = 0x001B;
constexpr uint32_t PC98_SPACE = 0x3420;

}  // namespace

bool host_song_playing(HostMachine& m) {
    const InterruptHandler h = m.vectors[VECTOR_TIMER];
    return h && h != bios_timer_handler;
}

uint32_t host_controls_key(HostMachine& m, uint32_t key) {
    const HostCommand command = host_command_of_key(key, host_song_playing(m));
    // The keys overlay goes at the next key, which does nothing else (the
    // signal keys keep their meaning).
    if (host_status_keys_shown() && command != HOST_INTERRUPT && command != HOST_SUSPEND) {
        host_status_show_keys(false);
        return 0;
    }
    switch (command) {
    case HOST_PASS: return key;
    case HOST_INTERRUPT:
        // As the terminal's interrupt key would with the signal keys on:
        // the foreground acts on it at its next poll (keys may be read
        // while it waits for the CPU, where it cannot leave).
        raise(SIGINT);
        return 0;
    case HOST_SUSPEND:
        raise(SIGTSTP);
        return 0;
    case HOST_QUIT: return PC98_ESC;
    case HOST_NEXT: return PC98_SPACE;
    case HOST_PREVIOUS:
        // The song ends as for Space; the list plays the one before it.
        if (!m.runs_in_list) return 0;
        m.previous_requested = true;
        return PC98_SPACE;
    case HOST_KEYS: host_status_show_keys(true); return 0;
    default: return 0;
    }
}
