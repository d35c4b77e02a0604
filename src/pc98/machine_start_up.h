// The one start-up both programs give their machine before the player runs
// (quelp on the real-time machine, quelp-render on the virtual-time one):
// the machine as the environment describes it, and the command line's words
// as the player is to see them. The same environment and the same words
// find the same songs and the same interfaces in both.
#pragma once

#include <map>
#include <string>

class Machine;

struct MachineStartUp {
    // The sim machine's own environment, which the player reads: given the
    // variables the player reads from the process's. Null: the machine
    // reads the process's environment itself.
    std::map<std::string, std::string>* environment = nullptr;
};

// Powers m on and sets it up from the process environment, in this order:
// the timer clock (QUELP_CLOCK=8: the 8 MHz family's), the MIDI cards
// (QUELP_SMPU, QUELP_MPU, QUELP_SB16; SMPU, MPU, BLASTER for their ports),
// the drives and the working folder as the current directory, the player's
// environment. Where the MIDI lines go is the program's to connect
// (bus_connect_midi).
void machine_start_up(Machine& m, const MachineStartUp& how);

// Maps the drives QUELP_DRIVE_A ... QUELP_DRIVE_Z name (A: "/" unless set)
// and makes the working folder the current directory when a drive holds it;
// when its DOS path is too long for a current directory, the first free
// drive is mapped to it and made current.
void machine_map_drives(Machine& m);
// The drive letter the last machine_map_drives gave the working folder
// ('\0' when it needed none).
char machine_working_folder_drive();

// The DOS path of the running program, or "" when no drive holds it.
std::string machine_program_dos_path(Machine& m);

// The DOS path of an existing host file: when no drive holds it, or its
// path would pass the DOS path limit, its folder becomes drive Z: of its
// own. "" when it does not exist.
std::string machine_file_dos_path(Machine& m, const std::string& host_file);

// One command-line word as the player is to see it: an option (a word that
// begins with "-") as it is, a song file no drive holds or too deep for a
// DOS path through machine_file_dos_path, any other word in DOS form
// (dosfs_dos_argument: long names as their 8.3 aliases, relative below the
// current directory).
std::string machine_dos_word(Machine& m, const std::string& word);
// A word that names a song whatever it begins with (one after "--"), in
// DOS form as machine_dos_word gives it; a name that would begin with "-"
// is given through the current directory (".\-X.MID"), which the player
// takes for a song, not an option.
std::string machine_dos_song_word(Machine& m, const std::string& word);
