// The PC-98 and MS-DOS as the player sees them: I/O ports, the CPU's
// interrupt flag and vectors, BIOS services, the text screen and graphics
// plane, DOS file, directory and process services and the far heap.
//
// Every call forwards to the machine installed at start (machine_install.h):
// the real-time host machine for the `quelp` program, the virtual-time sim
// machine for tests and for `quelp-render`. Player code includes this file,
// console.h and the types they share with the machine (pc98/pc98_types.h),
// nothing else of the machine side.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc98/pc98_types.h"

// ---- I/O ports and the CPU ----------------------------------------------

uint8_t port_in8(uint16_t port);
void port_out8(uint16_t port, uint8_t value);
uint16_t port_in16(uint16_t port);
void port_out16(uint16_t port, uint16_t value);

// Short pause between two writes to one device (an access of port 0x5F).
void io_delay();

// CLI / STI. Disabling twice and enabling once leaves interrupts enabled.
void disable_interrupts();
void enable_interrupts();

InterruptHandler get_vector(uint8_t number);
void set_vector(uint8_t number, InterruptHandler handler);

// ---- BIOS ------------------------------------------------------------------

// A byte of the BIOS data area in segment 0000 (0x501: bit 7 set on an
// 8 MHz-family machine, whose timer counts at 1.9968 MHz).
uint8_t bios_data_byte(uint16_t offset);

// Keyboard BIOS: KEY_BIOS_WAIT waits for a key, KEY_BIOS_POLL returns 0 when
// no key waits; a key is scan code * 256 + character code.
uint16_t key_bios(uint8_t function);

// Busy-waits for ms milliseconds (0: none).
void delay_ms(uint16_t ms);

// Sounds the bell once.
void beep();

// ---- Text screen -----------------------------------------------------------

// The 80 x 25 text memory, row-major; cell (column c, row r), 0-based, is
// text_vram()[r * 80 + c].
TextCell* text_vram();

// Cursor position (0-based) and whether it is shown.
void text_set_cursor(int column, int row, bool visible);

// Shows or hides the function-key row (console sequences ESC [>1l / ESC [>1h).
void text_show_function_row(bool shown);

// The bytes the console library wrote, in order, as DOS standard output
// would carry them; a terminal that is not showing the text screen prints them.
void text_stream(const char* bytes, size_t length);

// ---- Graphics plane (the graphics kit) ---------------------------------------

// Graphics display on, 640 x 400 in 16 colours, planes cleared, the kit's
// default palette loaded and shown.
void gfx_start();
// Graphics display off, planes cleared.
void gfx_end();
// Writes the 16 entries to the display hardware at normal brightness.
void gfx_show_palette(const DisplayPalette& palette);
// The kit's palette as last loaded or set (what gfx_show_palette shows).
DisplayPalette& gfx_palette();
// The 640 x 400 plane of palette indices, row-major.
uint8_t* gfx_plane();

// ---- DOS ---------------------------------------------------------------------

// Opens a file for reading.
int dos_open(const char* path, uint16_t* handle);
// Reads up to count bytes; *got is 0 at the end of the file.
int dos_read(uint16_t handle, void* buffer, uint32_t count, uint32_t* got);
// Moves the file position; whence 0 start, 1 current, 2 end.
int dos_seek(uint16_t handle, int32_t offset, int whence, uint32_t* position);
int dos_close(uint16_t handle);

// Finds the first entry matching pattern (wild cards * and ?); ordinary
// files are always found, hidden, system and directory entries when their
// bit is in attributes.
int dos_find_first(const char* pattern, uint8_t attributes, DosFind* find);
int dos_find_next(DosFind* find);

// Current drive, 0 = A.
uint8_t dos_get_drive();
// Selects a drive; returns the number of logical drives.
uint8_t dos_set_drive(uint8_t drive);
// The current directory of drive (0 default, 1 = A) without drive and
// leading backslash, at most 64 bytes with its terminator.
int dos_get_cwd(uint8_t drive, char* out);
int dos_chdir(const char* path);

// BREAK (Ctrl-C checking) state.
bool dos_get_break();
void dos_set_break(bool on);
// Makes Ctrl-C ignored for the rest of the run.
void dos_ignore_ctrl_c();

// The host file-system path of an existing file or folder named by a DOS
// path (relative paths against the current drive and directory), written to
// out with its terminator: 0, DOS_E_FILE_NOT_FOUND when it names nothing,
// DOS_E_BAD_FUNCTION when it does not fit in size bytes (out empty then).
int dos_host_path(const char* dos_path, char* out, size_t size);

// Value of an environment variable, or null.
const char* dos_getenv(const char* name);

// Runs a command line through the command interpreter and waits for it;
// the exit status, or -1 when it could not be started. parameters, when not
// null, ends with a null: the texts the line names as "${1}", "${2}", ...
// (given to the interpreter beside the line, never read as commands). An
// empty line starts the interpreter for the user.
int run_child(const char* command_line, const char* const* parameters = nullptr);

// Sets the critical-error hook (interrupt 24h).
void set_critical_error_handler(CriticalErrorHandler handler);

// Ends the program with an exit code.
[[noreturn]] void dos_exit(int code);

// How a termination request from outside the machine (the host's SIGINT,
// SIGQUIT, SIGTERM, SIGHUP) leaves the program: handler is called from a foreground poll with
// the exit code. Machines without such requests ignore it.
void set_terminate_handler(void (*handler)(int code));
// What the program does when the host stops it (stopping true, before the
// stop) and lets it go on (false). Machines without such stops ignore it.
void set_suspend_handler(void (*handler)(bool stopping));

// ---- Far heap ----------------------------------------------------------------

// A block of size bytes (blocks may exceed 64 KB), or null when memory ran out.
void* far_alloc(uint32_t size);
void far_free(void* block);
