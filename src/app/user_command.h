// User commands: the function keys run the configured command lines, with
// the song's file or its document put in, as child processes while the
// song goes on playing; a further key opens the command interpreter.
#pragma once

#include <cstddef>

// Characters of an expanded command line. The files it names are not in
// the line: it refers to them, and they go to the child beside it.
constexpr size_t COMMAND_LINE_MAX = 1023;

// What a command line can refer to, as host paths ("" for a document the
// song does not have): the song's file, the same without its extension, its
// document with ".DOC" first and with ".ﾎｿｸ" first. The line names entry k
// as "${k+1}".
enum CommandValue { COMMAND_VALUE_SONG, COMMAND_VALUE_STEM, COMMAND_VALUE_DOC, COMMAND_VALUE_HOSOKU, COMMAND_VALUES };
constexpr size_t COMMAND_VALUE_SIZE = 1024;
struct CommandValues {
    char text[COMMAND_VALUES][COMMAND_VALUE_SIZE];
    const char* list[COMMAND_VALUES + 1];  // the texts in order, then null: for run_child
};

// Kinds of function key, as in the configuration's command slots.
constexpr int COMMAND_KIND_PLAIN = 1;  // f1-f10
constexpr int COMMAND_KIND_SHIFT = 2;  // SHIFT+f1-f10
constexpr int COMMAND_KIND_CTRL = 3;   // CTRL+f1-f10

// Called after a child to draw the play screen of song_path again (and
// reset the screen state); null draws nothing.
extern void (*user_command_redraw)(const char* song_path);

// The values of the command being run (large, so not on the stack; the
// foreground runs one command at a time).
extern CommandValues command_values;

// Expands a command template for the song at song_path into out (size
// bytes) and fills values: "$$" a "$", "$F" the song's file, "$f" the same
// without its extension, "$d" / "$h" its document (".DOC" / ".ﾎｿｸ" first;
// nothing when none); "$" and any other character dropped. A file goes into
// the line as a reference to its entry of values, written for where it
// stands in the template's quotes, so that the shell takes the file's path
// as one word and never reads it as commands. 0, or -1 when the line does
// not fit (out empty then).
int expand_command(const char* tmpl, const char* song_path, char* out, size_t size, CommandValues* values);

// Runs the command of function key index (0-9) of kind (COMMAND_KIND_*) for
// the playing song as a child process and redraws the play screen; nothing
// when the key has no command or its line does not fit.
void run_user_command(int kind, int index, const char* song_path);

// Runs the command interpreter with no command for the user, then redraws
// the play screen; never waits for a key.
void run_command_shell(const char* song_path);
