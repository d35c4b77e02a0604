// The one file the song-reader fuzz targets load: arbitrary bytes written to
// a scratch folder that the sim machine's drive A maps, so each input goes
// through the same DOS file services the player uses.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "pc98/dos/dos_fs.h"
#include "platform/machine_install.h"
#include "sim/sim_machine.h"

// Installs the sim machine on first use and writes data as A:\FUZZ.BIN;
// returns that DOS path.
inline const char* song_fuzz_put(const uint8_t* data, size_t size) {
    static SimMachine sim_machine;
    static std::string folder;
    if (!machine_installed()) {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/quelp-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        std::atexit([] {
            std::remove((folder + "/FUZZ.BIN").c_str());
            rmdir(folder.c_str());
        });
        machine_install(&sim_machine);
        dosfs_map_drive(*sim_machine.dos, 0, folder);
    }
    std::FILE* f = std::fopen((folder + "/FUZZ.BIN").c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return "A:\\FUZZ.BIN";
}

// After a load and its release: nothing may be left open or allocated.
inline void song_fuzz_check_clean() {
    if (sim().heap_used != 0) std::abort();
    if (dosfs_open_count(*sim().dos) != 0) std::abort();
}
