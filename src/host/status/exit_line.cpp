#include "host/status/exit_line.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/sjis.h"
#include "pc98/pc98_types.h"

namespace {

// A DOS path as the user's terminal shows it (Shift-JIS decoded, control bytes made visible).
std::string shown(const std::string& dos_path) { return sjis_to_utf8(dos_path); }

// The song whose loading failed: the one being loaded, else the one last played.
const std::string& failed_song(const PlayWatch& w) {
    if (!w.attempt.empty()) return w.attempt;
    if (!w.pending_path.empty()) return w.pending_path;
    return w.song;
}

std::string about(const std::string& path, const char* what) {
    return path.empty() ? std::string("quelp: ") + what : "quelp: " + shown(path) + ": " + what;
}

}  // namespace

std::string host_exit_line(const PlayWatch& w, int code) {
    switch (code) {
    case 0: return "";
    case 1: return "quelp: bad command line (the usage above lists the options)";
    case 2:
        if (!w.run_pattern.empty() && w.plays == 0) {
            std::string pattern = w.run_pattern.substr(0, w.run_pattern.size() - 2);  // without the ".*" added
            return about(pattern, "no song file found");
        }
        if (std::error_code ec; !w.failed_open.empty() && !w.failed_open_host.empty() &&
                                std::filesystem::is_directory(w.failed_open_host, ec)) {
            return about(w.failed_open, "a folder, not a song file (quelp with no song opens the filer)");
        }
        return about(w.failed_open.empty() ? failed_song(w) : w.failed_open, "file not found");
    case 3:
        if (w.failed_open_result == DOS_E_TOO_MANY_FILES) return about(failed_song(w), "too many open files");
        if (w.failed_open_result == DOS_E_ACCESS_DENIED && !w.attempt_host.empty() &&
            access(w.attempt_host.c_str(), R_OK) != 0 && errno == EACCES) {
            return about(failed_song(w), "the file could not be read (no permission to read it)");
        }
        return about(failed_song(w), "the file could not be read");
    case 4: return "quelp: out of memory, or the current folder could not be read";
    case 5: return about(failed_song(w), "not a Recomposer or Standard MIDI File");
    case 9:
        return "quelp: no MIDI interface found (see QUELP_SMPU, QUELP_MPU, QUELP_SB16 and QUELP_SINK_SERIAL)";
    case 10:
        if (w.config_missing && w.failed_open_result == DOS_E_TOO_MANY_FILES) {
            return about(w.config_path, "too many open files");
        }
        if (w.config_missing) return about(w.config_path, "not found (QUELP.CFG belongs beside the program)");
        return "";  // ESC stopped the song
    case 15: return about(w.config_path, "a PALETTE entry is missing (PALETTE1 to PALETTE16 are all needed)");
    case 16: return "quelp: out of memory for the function-key commands of QUELP.CFG";
    case 17: return "quelp: out of memory for the command list's comments of QUELP.CFG";
    case 18: return "quelp: out of memory for the file buffer";
    default: break;
    }
    if (code > 128 && code < 128 + 65) {
        const char* name = sigabbrev_np(code - 128);
        return std::string("quelp: ended by signal ") + (name ? std::string("SIG") + name : std::to_string(code - 128));
    }
    return "quelp: ended with code " + std::to_string(code);
}
