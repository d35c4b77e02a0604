#include "app/resolve.h"

#include <cstring>

#include "app/play_song.h"
#include "config/shift_jis.h"
#include "midi_out/midi_out.h"
#include "midi_out/player_settings.h"
#include "platform/platform.h"

const char* const song_extensions[SONG_EXTENSION_COUNT] = {".RCP", ".MID", ".R36", ".STD", ".MFF", ".G36", ".G18"};

namespace {

// A DOS path cut at its parts: drive ("A:"), directory (ending in a
// separator), name and extension (from its "."), as offsets into the path.
struct PathParts {
    size_t dir_start;   // end of the drive
    size_t name_start;  // end of the directory
    size_t ext_start;   // end of the name; the length when there is no extension
    size_t length;
};

PathParts split_path(const char* path) {
    PathParts p{};
    p.length = std::strlen(path);
    if (p.length >= 2 && path[1] == ':') p.dir_start = 2;
    p.name_start = p.dir_start;
    // The second byte of a Shift-JIS character may be 0x5C, which is not a
    // separator there.
    for (size_t i = p.dir_start; i < p.length; ++i) {
        const auto b = static_cast<uint8_t>(path[i]);
        if (is_sjis_lead(b) && i + 1 < p.length) {
            ++i;
        } else if (b == '\\' || b == '/') {
            p.name_start = i + 1;
        }
    }
    p.ext_start = p.length;
    for (size_t i = p.name_start; i < p.length; ++i) {
        const auto b = static_cast<uint8_t>(path[i]);
        if (is_sjis_lead(b) && i + 1 < p.length) {
            ++i;
        } else if (b == '.') {
            p.ext_start = i;
            break;
        }
    }
    return p;
}

// out = the first n bytes of head followed by tail; false (out empty) when
// that would not fit in DOS_PATH_MAX bytes with the terminator.
bool join(char out[DOS_PATH_MAX], const char* head, size_t n, const char* tail) {
    const size_t tail_length = std::strlen(tail);
    if (n + tail_length + 1 > DOS_PATH_MAX) {
        out[0] = 0;
        return false;
    }
    std::memcpy(out, head, n);
    std::memcpy(out + n, tail, tail_length + 1);
    return true;
}

bool is_song_extension(const char* ext) {
    for (const char* e : song_extensions) {
        if (std::strcmp(ext, e) == 0) return true;
    }
    return false;
}

}  // namespace

void resolve_song_argument(const char* argument, char name[80], bool* is_pattern) {
    *is_pattern = false;
    const PathParts p = split_path(argument);
    if (p.ext_start < p.length) {
        join(name, argument, 0, argument);
        return;
    }
    if (std::strcmp(argument + p.name_start, "*") == 0) {
        *is_pattern = join(name, argument, p.name_start, "*.*");
        return;
    }
    for (const char* e : song_extensions) {
        char candidate[DOS_PATH_MAX];
        if (!join(candidate, argument, p.length, e)) break;
        DosFind found{};
        if (dos_find_first(candidate, DOS_ATTR_DIRECTORY, &found) == DOS_OK &&
            !(found.attrib & DOS_ATTR_DIRECTORY)) {
            std::memcpy(name, candidate, DOS_PATH_MAX);
            return;
        }
    }
    join(name, argument, 0, argument);
}

int play_matching_songs(const char* pattern) {
    const PathParts p = split_path(pattern);
    DosFind found{};
    if (dos_find_first(pattern, DOS_ATTR_DIRECTORY, &found) != DOS_OK) return PLAY_NO_FILE;
    bool played = false;
    int r = PLAY_ENDED;
    do {
        if (found.attrib & DOS_ATTR_DIRECTORY) continue;
        const PathParts entry = split_path(found.name);
        if (!is_song_extension(found.name + entry.ext_start)) continue;
        char path[DOS_PATH_MAX];
        if (!join(path, pattern, p.name_start, found.name)) continue;
        played = true;
        f5_port = 0;
        r = play_song(path);
        if (r > 0) return r;
    } while (dos_find_next(&found) == DOS_OK);
    return played ? r : PLAY_NO_FILE;
}

int run_song_argument(const char* argument) {
    char name[DOS_PATH_MAX];
    bool is_pattern = false;
    resolve_song_argument(argument, name, &is_pattern);
    int r = PLAY_ENDED;
    do {
        if (is_pattern) {
            r = play_matching_songs(name);
        } else {
            f5_port = 0;
            r = play_song(name);
        }
    } while (r <= 0 && settings.repeat_play == 1);
    return r;
}
