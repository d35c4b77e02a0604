#include "app/user_command.h"

#include <cstdint>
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

namespace {

constexpr size_t HOST_PATH_SIZE = 1024;

// "\r\nなにかキーを押してください\r\n"
const char wait_message[] =
    "\r\n\x82\xC8\x82\xC9\x82\xA9\x83\x4C\x81\x5B\x82\xF0\x89\x9F\x82\xB5\x82\xC4\x82\xAD"
    "\x82\xBE\x82\xB3\x82\xA2\r\n";

// The host path of an existing DOS file into out, or the DOS text itself
// when no mapped drive holds it; either is quoted before it reaches the line.
void host_path_or_text(const char* dos_path, char out[HOST_PATH_SIZE]) {
    if (dos_host_path(dos_path, out, HOST_PATH_SIZE) == DOS_OK) return;
    const size_t n = std::strlen(dos_path);
    const size_t kept = n < HOST_PATH_SIZE ? n : HOST_PATH_SIZE - 1;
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

// Appends the quoted host path of the song's document, or nothing when the
// song has none.
int append_document(char* out, size_t size, const char* song_path, int kind) {
    char base[DOS_PATH_MAX];
    char found[DOS_PATH_MAX];
    if (path_base_of(song_path, base, sizeof base) != 0) return 0;
    if (find_document(base, kind, found) != 0) return 0;
    char host[HOST_PATH_SIZE];
    host_path_or_text(found, host);
    return append_shell_quoted(out, size, host);
}

int append_song(char* out, size_t size, const char* song_path, bool without_extension) {
    char host[HOST_PATH_SIZE];
    host_path_or_text(song_path, host);
    if (without_extension && path_extension_start(song_path) < std::strlen(song_path)) {
        cut_host_extension(host);
    }
    return append_shell_quoted(out, size, host);
}

// Gives the screen, BREAK and the STOP key back, runs line, takes them
// again and draws the play screen; the song goes on playing throughout and
// starts again if it ends meanwhile.
void run_child_process(const char* line, bool wait_for_key, const char* song_path) {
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

    run_child(line);  // its result is not looked at

    hook_stop_key();
    settings.saved_break = dos_get_break() ? 1 : 0;
    dos_set_break(false);
    if (wait_for_key && settings.wait_after_child == 1) {
        con_puts(wait_message);
        key_bios(0);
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

int append_shell_quoted(char* out, size_t size, const char* text) {
    const size_t start = std::strlen(out);
    size_t n = start;
    auto put = [&](const char* piece) {
        const size_t length = std::strlen(piece);
        if (n + length + 1 > size) return false;
        std::memcpy(out + n, piece, length);
        n += length;
        return true;
    };
    bool fits = put("'");
    for (const char* p = text; fits && *p; ++p) {
        const char one[2] = {*p, 0};
        fits = put(*p == '\'' ? "'\\''" : one);
    }
    fits = fits && put("'");
    if (!fits) {
        out[start] = 0;
        return -1;
    }
    out[n] = 0;
    return 0;
}

int expand_command(const char* tmpl, const char* song_path, char* out, size_t size) {
    if (size == 0) return -1;
    out[0] = 0;
    size_t n = 0;
    int result = 0;
    for (const char* p = tmpl; *p && result == 0; ++p) {
        if (*p != '$') {
            if (n + 2 > size) {
                result = -1;
            } else {
                out[n++] = *p;
                out[n] = 0;
            }
            continue;
        }
        ++p;
        switch (*p) {
        case '$':
            if (n + 2 > size) {
                result = -1;
            } else {
                out[n++] = '$';
                out[n] = 0;
            }
            break;
        case 'F': result = append_song(out, size, song_path, false); break;
        case 'f': result = append_song(out, size, song_path, true); break;
        case 'd': result = append_document(out, size, song_path, DOC_PREFER_DOC); break;
        case 'h': result = append_document(out, size, song_path, DOC_PREFER_HOSOKU); break;
        case 0: --p; break;  // a final "$" is dropped
        default:  // "$" and the character after it are dropped
            // A double-byte character goes whole: its second byte alone
            // would be a stray half character in the line.
            if (is_sjis_lead(static_cast<uint8_t>(*p)) && p[1]) ++p;
            break;
        }
        n = std::strlen(out);
    }
    if (result != 0) out[0] = 0;
    return result;
}

void run_user_command(int kind, int index, const char* song_path) {
    if (kind < COMMAND_KIND_PLAIN || kind > COMMAND_KIND_CTRL || index < 0 || index > 9) return;
    const char* tmpl = config.commands[(kind - 1) * 10 + index];
    if (!tmpl) return;
    char line[COMMAND_LINE_MAX + 1];
    if (expand_command(tmpl, song_path, line, sizeof line) != 0) return;
    run_child_process(line, true, song_path);
}

void run_command_shell(const char* song_path) { run_child_process("", false, song_path); }
