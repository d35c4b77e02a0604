// The player's main line, called by the machine with the DOS argument list
// (argument 0 is the program's own DOS path). Ends through exit_program.
#pragma once

int quelp_main(int argc, char** argv);

// Whether the MIDI interfaces are open (a termination request then silences
// the notes first).
extern bool interfaces_open;
// The song's timer ran when the host last stopped the program: it runs
// again when the program goes on.
extern bool timer_ran_before_stop;
