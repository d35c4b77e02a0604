// The player's settings: what the command line chose and the run-time
// switches kept between songs. One instance, read and written in place.
#pragma once

#include <cstdint>

// One physical MIDI output. The values index dispatch tables; values above
// IF_RS232C_32CH_B send nothing.
enum MidiInterface : uint8_t {
    IF_MPU98 = 0,
    IF_RS232C = 1,
    IF_SB16 = 2,
    IF_SMPU_A = 3,
    IF_SMPU_B = 4,
    IF_RS232C_32CH_A = 5,  // serial line, module port selected by F5 01
    IF_RS232C_32CH_B = 6,  // serial line, module port selected by F5 02
};

struct PlayerSettings {
    uint8_t dual_port;         // 0: only output port A in use; 2: ports A and B
    uint8_t repeat_play;       // 1: the named song or the wild-card run starts again
    uint8_t send_reset;        // 1: module reset messages before every song
    uint8_t stopped_by_esc;    // 1: the song ended because the user pressed ESC
    uint8_t paused;            // 1: the timer interrupt is masked for a pause
    uint8_t no_bank_change;    // 1: the song's bank-select messages are not sent
    uint8_t wait_after_child;  // 1: wait for a key after a user command's child
    uint8_t cm6_port;          // port of CM6 control-file data: 0 A, 1 B
    uint8_t gsd_port;          // port of GSD control-file data: 0 A, 1 B
    uint8_t rs232c_32ch;       // 1: RS-232C 32-channel mode requested
    uint8_t rs232c_38400;      // 0: RS-232C at 31,250 bit/s; 1: at 38,400 bit/s
    int16_t interface_count;   // interfaces chosen so far, 0-2; 0 after the command line: probe
    uint8_t filer_mode;        // 1: no song argument, the filer runs
    uint8_t filer_repeat;      // 1: the filer's play list starts over at its end
    MidiInterface port_a_interface;
    MidiInterface port_b_interface;  // meaningful only when dual_port = 2
    uint16_t saved_break;      // the DOS BREAK state to give back (1 on, 0 off)
};

extern PlayerSettings settings;

// Puts every field of settings to its value before the command line is read.
void settings_reset();
