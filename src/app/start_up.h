// The steps of the program's start-up that every way of playing shares:
// reading the command line, and opening the interfaces with the start
// directory recorded.
#pragma once

// Prints the usage text and ends with code 1; nothing of the machine has
// been taken yet, so there is nothing to give back.
[[noreturn]] void usage_exit();

// Reads the command line into settings (the "-F5" rule and the filer's
// repeat rule included); the song argument, or null in filer mode. A bad
// command line ends through usage_exit.
const char* parse_command_line(int argc, char** argv);

// The timer clock read, the MIDI interfaces opened (code 9 on failure), the
// start directory recorded (code 4 on failure), and control files sent to
// port A when only port A is in use.
void open_interfaces_and_start_dir();
