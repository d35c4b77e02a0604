#include "pc98/machine_start_up.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "pc98/devices_config.h"
#include "pc98/dos/dos_fs.h"
#include "pc98/machine.h"

namespace {

constexpr uint8_t OWN_FOLDER_DRIVE = 25;  // Z:

// The drive the working folder was given ('\0': none).
char g_working_drive = 0;

// What the player reads from its environment (the cards' ports, the shell).
const char* const PLAYER_VARIABLES[] = {"SMPU", "MPU", "BLASTER", "COMSPEC"};

}  // namespace

void machine_start_up(Machine& m, const MachineStartUp& how) {
    const char* clock = std::getenv("QUELP_CLOCK");
    m.power_on(clock && std::strcmp(clock, "8") == 0);
    devices_configure_from_environment(m.bus, [](const char* name) -> const char* { return std::getenv(name); });
    machine_map_drives(m);
    if (how.environment) {
        for (const char* name : PLAYER_VARIABLES) {
            if (const char* v = std::getenv(name)) (*how.environment)[name] = v;
        }
    }
}

void machine_map_drives(Machine& m) {
    g_working_drive = 0;
    dosfs_configure_from_environment(*m.dos);
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec || dosfs_set_current_host_dir(*m.dos, cwd.string())) return;
    // A working folder a drive holds but whose path is too long for a DOS
    // current directory becomes the root of the first free drive (Z: aside,
    // which holds a song's own folder), rather than leaving the root current.
    if (dosfs_dos_path_of(*m.dos, cwd.string()).empty()) return;
    for (uint8_t d = 1; d < OWN_FOLDER_DRIVE; ++d) {
        char dir[DOS_PATH_MAX];
        if (dosfs_get_cwd(*m.dos, static_cast<uint8_t>(d + 1), dir) == DOS_OK) continue;  // mapped
        dosfs_map_drive(*m.dos, d, cwd.string());
        if (dosfs_set_current_host_dir(*m.dos, cwd.string())) g_working_drive = static_cast<char>('A' + d);
        return;
    }
}

char machine_working_folder_drive() { return g_working_drive; }

std::string machine_program_dos_path(Machine& m) {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? "" : dosfs_dos_path_of(*m.dos, exe.string());
}

std::string machine_file_dos_path(Machine& m, const std::string& host_file) {
    std::string path = dosfs_dos_path_of(*m.dos, host_file);
    if (!path.empty() && path.size() < static_cast<size_t>(DOS_PATH_MAX)) return path;
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(host_file, ec);
    if (ec || !std::filesystem::exists(absolute, ec)) return "";
    dosfs_map_drive(*m.dos, OWN_FOLDER_DRIVE, absolute.parent_path().string());
    return dosfs_dos_path_of(*m.dos, absolute.string());
}

std::string machine_dos_song_word(Machine& m, const std::string& word) {
    std::string dos;
    std::error_code ec;
    if (std::filesystem::is_regular_file(word, ec)) {
        std::string path = dosfs_dos_path_of(*m.dos, word);
        if (path.empty() || path.size() >= static_cast<size_t>(DOS_PATH_MAX)) dos = machine_file_dos_path(m, word);
    }
    if (dos.empty()) dos = dosfs_dos_argument(*m.dos, word);
    // The player takes a word that begins with "-" for an option: a file
    // of such a name is named through the current directory.
    if (!dos.empty() && dos[0] == '-') dos = ".\\" + dos;
    return dos;
}

std::string machine_dos_word(Machine& m, const std::string& word) {
    if (word.empty() || word[0] == '-') return word;
    return machine_dos_song_word(m, word);
}
