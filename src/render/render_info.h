// quelp-render --info: what the song readers read from a file, as text or
// as one JSON object, without playing it.
#pragma once

#include <string>

class SimMachine;

// Sets up the machine's drives as the quelp program's (QUELP_DRIVE_A ...
// QUELP_DRIVE_Z, A: "/" unless set); the host's working folder is current.
void render_map_drives(SimMachine& m);
// The DOS path under which the player opens host_file: its path on a drive,
// or, when no drive holds it or that passes the DOS path limit, its name on
// drive Z mapped to the file's folder; "" when the file does not exist.
std::string render_dos_path_of(SimMachine& m, const std::string& host_file);

// Runs "--info [--json] FILE" (argv[0] is the program); the exit status:
// 0 loaded, the player's load failure code (2, 3, 4, 5), or 1 for bad
// arguments.
int render_info_main(int argc, char** argv);
// --list-ports: the MIDI ports a sink value of quelp can name, one a line;
// the exit code.
int render_list_ports();
