// User commands: the function keys run the configured command lines, with
// the song's file or its document put in, as child processes while the
// song goes on playing; a further key opens the command interpreter.
#pragma once

#include <cstddef>

// Characters of an expanded command line. The file names put into it are
// quoted host paths, longer than DOS paths, so the line has more room than
// a DOS command tail.
constexpr size_t COMMAND_LINE_MAX = 1023;

// Kinds of function key, as in the configuration's command slots.
constexpr int COMMAND_KIND_PLAIN = 1;  // f1-f10
constexpr int COMMAND_KIND_SHIFT = 2;  // SHIFT+f1-f10
constexpr int COMMAND_KIND_CTRL = 3;   // CTRL+f1-f10

// Called after a child to draw the play screen of song_path again (and
// reset the screen state); null draws nothing.
extern void (*user_command_redraw)(const char* song_path);

// Appends text to out (of size bytes, holding a terminated string) quoted
// for the shell in single quotes, a ' written as '\'': 0, or -1 when it does
// not fit (out unchanged then).
int append_shell_quoted(char* out, size_t size, const char* text);

// Expands a command template for the song at song_path into out (size
// bytes): "$$" a "$", "$F" the song's file, "$f" the song's file without
// its extension, "$d" / "$h" its document (".DOC" / ".ﾎｿｸ" first; nothing
// when none); files as quoted host paths; "$" and any other character
// dropped. 0, or -1 when the line does not fit (out empty then).
int expand_command(const char* tmpl, const char* song_path, char* out, size_t size);

// Runs the command of function key index (0-9) of kind (COMMAND_KIND_*) for
// the playing song as a child process and redraws the play screen; nothing
// when the key has no command or its line does not fit.
void run_user_command(int kind, int index, const char* song_path);

// Runs the command interpreter with no command for the user, then redraws
// the play screen; never waits for a key.
void run_command_shell(const char* song_path);
