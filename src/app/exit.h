// The one way out of the program after start-up, the start directory it
// goes back to, and the messages of the exit codes.
#pragma once

#include <cstdint>

// Drive current at start (0 = A) and the directory current at start
// ("A:\PATH", zero-terminated).
extern uint16_t start_drive;
extern char start_dir[80];
// Whether start_drive and start_dir hold what save_start_dir recorded.
extern bool drive_recorded;
extern bool dir_recorded;

// Records the current drive, then the current directory: 0, or -1 when the
// directory cannot be read (the drive is recorded in any case).
int save_start_dir();
// Selects start_drive and changes to start_dir, each only once recorded.
void restore_start_dir();
// Forgets the recorded start drive and directory (a new run begins).
void forget_start_dir();

// The message of an exit code as exit_program writes it (Shift-JIS,
// without CR LF), or null for a code that ends silently.
const char* exit_message(int code);

// The message of a failed read_config result (1, 2, -3 ... -20) and the
// exit code it ends with.
const char* config_failure_message(int result, int* code);

// Writes text followed by CR LF to the console.
void write_message(const char* text);

// Gives the machine back (BREAK state, console, STOP vector, MIDI
// interfaces, start directory), writes the code's message and ends the
// program with code as its exit status.
[[noreturn]] void exit_program(int code);
