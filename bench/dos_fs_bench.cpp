// The filer's pattern over the DOS file system: search a folder of song
// files and open each one to read its title.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "pc98/dos/dos_fs.h"
#include "platform/machine_install.h"
#include "platform/platform.h"
#include "sim/sim_machine.h"

namespace {

// range(0) songs; range(1) 1 when the folder last changed an hour ago (a
// settled folder, as a user's music usually is), 0 when just written.
void BM_ScanAndOpenEach(benchmark::State& state) {
    char pattern[] = "/tmp/quelp-dosfs-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string dir = pattern;
    for (int64_t i = 0; i < state.range(0); ++i)
        std::ofstream(dir + "/Song Number " + std::to_string(i) + ".mid") << "MThd";
    if (state.range(1)) {
        timespec times[2];
        clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= 3600;
        times[1] = times[0];
        utimensat(AT_FDCWD, dir.c_str(), times, 0);
    }
    SimMachine m;
    machine_install(&m);
    dosfs_map_drive(*m.dos, 0, dir);
    for (auto _ : state) {
        DosFind f{};
        for (int e = dos_find_first("*.*", DOS_ATTR_DIRECTORY, &f); e == DOS_OK; e = dos_find_next(&f)) {
            uint16_t h = 0;
            if (dos_open(f.name, &h) != DOS_OK) continue;
            char title[4];
            uint32_t got = 0;
            dos_read(h, title, sizeof title, &got);
            dos_close(h);
        }
    }
    machine_install(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_ScanAndOpenEach)->ArgsProduct({{100, 1000}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
