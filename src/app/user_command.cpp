#include "app/user_command.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/console_setup.h"
#include "config/config.h"
#include "config/doc_lookup.h"
#include "config/shift_jis.h"
#include "midi_out/player_settings.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "song/playback_state.h"

void (*user_command_redraw)(const char* song_path) = nullptr;
CommandValues command_values;

namespace {

// "\r\nなにかキーを押してください\r\n"
const char wait_message[] =
    "\r\n\x82\xC8\x82\xC9\x82\xA9\x83\x4C\x81\x5B\x82\xF0\x89\x9F\x82\xB5\x82\xC4\x82\xAD"
    "\x82\xBE\x82\xB3\x82\xA2\r\n";

// The host path of an existing DOS file into out, or the DOS text itself
// when no mapped drive holds it.
void host_path_or_text(const char* dos_path, char out[COMMAND_VALUE_SIZE]) {
    if (dos_host_path(dos_path, out, COMMAND_VALUE_SIZE) == DOS_OK) return;
    const size_t n = std::strlen(dos_path);
    const size_t kept = n < COMMAND_VALUE_SIZE ? n : COMMAND_VALUE_SIZE - 1;
    std::memcpy(out, dos_path, kept);
    out[kept] = 0;
}

// Cuts the extension off the last component of a host path (its last ".",
// unless the name starts with it).
void cut_host_extension(char* path) {
    char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    char* dot = std::strrchr(name, '.');
    if (dot && dot != name) *dot = 0;
}

// The host path of the song's document into out, or "" when it has none.
void document_of(const char* song_path, int kind, char out[COMMAND_VALUE_SIZE]) {
    out[0] = 0;
    char base[DOS_PATH_MAX];
    char found[DOS_PATH_MAX];
    if (path_base_of(song_path, base, sizeof base) != 0) return;
    if (find_document(base, kind, found) != 0) return;
    host_path_or_text(found, out);
}

void fill_values(const char* song_path, CommandValues* v) {
    host_path_or_text(song_path, v->text[COMMAND_VALUE_SONG]);
    std::memcpy(v->text[COMMAND_VALUE_STEM], v->text[COMMAND_VALUE_SONG], COMMAND_VALUE_SIZE);
    if (path_extension_start(song_path) < std::strlen(song_path)) cut_host_extension(v->text[COMMAND_VALUE_STEM]);
    document_of(song_path, DOC_PREFER_DOC, v->text[COMMAND_VALUE_DOC]);
    document_of(song_path, DOC_PREFER_HOSOKU, v->text[COMMAND_VALUE_HOSOKU]);
    for (int i = 0; i < COMMAND_VALUES; ++i) v->list[i] = v->text[i];
    v->list[COMMAND_VALUES] = nullptr;
}

// Where the template stands in the shell's quoting.
enum Quoting { QUOTING_NONE, QUOTING_SINGLE, QUOTING_DOUBLE };

// The reference to parameter n (1-based) that gives its text as one word
// wherever it stands: quoted outside quotes, bare inside double quotes, and
// inside single quotes by closing them around a double-quoted reference.
void reference_for(Quoting q, int n, char out[16]) {
    const char* form = q == QUOTING_NONE ? "\"${%d}\"" : q == QUOTING_DOUBLE ? "${%d}" : "'\"${%d}\"'";
    std::snprintf(out, 16, form, n);
}

// The length of the piece at p that is copied as written: two bytes for a
// double-byte character (whatever its second byte) or an escape, else one.
// The quotes are followed so that a file put in later is referred to the
// way its place needs.
size_t literal_length(const char* p, Quoting* q) {
    if (is_sjis_lead(static_cast<uint8_t>(*p)) && p[1]) return 2;
    if (*p == '\\' && *q != QUOTING_SINGLE && p[1]) return 2;
    if (*p == '\'' && *q != QUOTING_DOUBLE) {
        *q = *q == QUOTING_SINGLE ? QUOTING_NONE : QUOTING_SINGLE;
    } else if (*p == '"' && *q != QUOTING_SINGLE) {
        *q = *q == QUOTING_DOUBLE ? QUOTING_NONE : QUOTING_DOUBLE;
    }
    return 1;
}

// The value (COMMAND_VALUE_...) that "$" and the character at *p name, or
// -1 for one dropped from the line; *p is left on the last byte it takes.
int value_named(const char** p) {
    switch (**p) {
    case 'F': return COMMAND_VALUE_SONG;
    case 'f': return COMMAND_VALUE_STEM;
    case 'd': return COMMAND_VALUE_DOC;
    case 'h': return COMMAND_VALUE_HOSOKU;
    case 0: --*p; return -1;  // a final "$" is dropped
    default:  // "$" and the character after it are dropped
        // A double-byte character goes whole: its second byte alone
        // would be a stray half character in the line.
        if (is_sjis_lead(static_cast<uint8_t>(**p)) && (*p)[1]) ++*p;
        return -1;
    }
}

// Gives the screen, BREAK and the STOP key back, runs line, takes them
// again and draws the play screen; the song goes on playing throughout and
// starts again if it ends meanwhile.
void run_child_process(const char* line, const char* const* values, bool wait_for_key, const char* song_path) {
    // The filer's directory is current while it plays a song; the child may
    // change it.
    uint8_t filer_drive = 0;
    char filer_dir[DOS_PATH_MAX] = "";
    bool filer_dir_saved = false;
    if (settings.filer_mode == 1) {
        filer_drive = dos_get_drive();
        char cwd[64];
        if (dos_get_cwd(0, cwd) == DOS_OK) {
            filer_dir[0] = static_cast<char>('A' + filer_drive);
            filer_dir[1] = ':';
            filer_dir[2] = '\\';
            std::memcpy(filer_dir + 3, cwd, std::strlen(cwd) + 1);
            filer_dir_saved = true;
        }
    }

    playback.child_running.store(1, std::memory_order_relaxed);
    console_restore();
    dos_set_break(settings.saved_break != 0);
    unhook_stop_key();

    run_child(line, values);  // its result is not looked at

    hook_stop_key();
    settings.saved_break = dos_get_break() ? 1 : 0;
    dos_set_break(false);
    if (wait_for_key && settings.wait_after_child == 1) {
        con_puts(wait_message);
        key_bios(KEY_BIOS_WAIT);
    }
    console_setup();
    apply_palette();
    if (filer_dir_saved) {
        dos_set_drive(filer_drive);
        dos_chdir(filer_dir);
    }
    if (user_command_redraw) user_command_redraw(song_path);
    playback.child_running.store(0, std::memory_order_relaxed);
}

}  // namespace

int expand_command(const char* tmpl, const char* song_path, char* out, size_t size, CommandValues* values) {
    if (size == 0) return -1;
    out[0] = 0;
    fill_values(song_path, values);
    size_t n = 0;
    bool fits = true;
    auto put = [&](const char* piece, size_t length) {
        if (n + length + 1 > size) {
            fits = false;
            return;
        }
        std::memcpy(out + n, piece, length);
        n += length;
        out[n] = 0;
    };
    Quoting q = QUOTING_NONE;
    for (const char* p = tmpl; *p && fits; ++p) {
        if (*p != '$') {
            const size_t length = literal_length(p, &q);
            put(p, length);
            p += length - 1;
            continue;
        }
        ++p;
        if (*p == '$') {
            put("$", 1);
            continue;
        }
        const int value = value_named(&p);
        // A document that is not there leaves nothing in the line.
        if (value >= 0 && values->text[value][0] != 0) {
            char reference[16];
            reference_for(q, value + 1, reference);
            put(reference, std::strlen(reference));
        }
    }
    if (!fits) {
        out[0] = 0;
        return -1;
    }
    return 0;
}

void run_user_command(int kind, int index, const char* song_path) {
    if (kind < COMMAND_KIND_PLAIN || kind > COMMAND_KIND_CTRL || index < 0 || index > 9) return;
    const char* tmpl = config.commands[(kind - 1) * 10 + index];
    if (!tmpl) return;
    char line[COMMAND_LINE_MAX + 1];
    CommandValues& values = command_values;
    if (expand_command(tmpl, song_path, line, sizeof line, &values) != 0) return;
    run_child_process(line, values.list, true, song_path);
}

void run_command_shell(const char* song_path) { run_child_process("", nullptr, false, song_path); }
