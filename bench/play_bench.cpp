// Render speed: a dense SMF played by play_song on the sim machine, as
// quelp-render plays it, with the MIDI lines discarded, written to a byte
// log, or rendered by the built-in synth into a .wav. The counter
// x_realtime is seconds of song per second of wall time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/play_song.h"
#include "app/settings.h"
#include "engine/timer.h"
#include "midi_out/midi_open.h"
#include "midi_out/midi_out.h"
#include "pc98/dos/dos_fs.h"
#include "platform/machine_install.h"
#include "sim/sim_machine.h"
#include "sinks/sink_log.h"
#include "sinks/sinks.h"

namespace {

constexpr int BENCH_TRACKS = 8;
constexpr int BENCH_SECONDS = 60;

void put_be32(std::vector<uint8_t>& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// Format 1 at division 480, 120 per quarter: BENCH_TRACKS parts of
// sixteenth notes for BENCH_SECONDS, each with a controller every beat.
std::vector<uint8_t> dense_song() {
    std::vector<uint8_t> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, BENCH_TRACKS, 0x01, 0xE0};
    for (int t = 0; t < BENCH_TRACKS; ++t) {
        std::vector<uint8_t> d;
        const uint8_t ch = static_cast<uint8_t>(t);
        d.insert(d.end(), {0x00, static_cast<uint8_t>(0xC0 | ch), static_cast<uint8_t>(t * 8)});
        const int notes = BENCH_SECONDS * 8;
        for (int n = 0; n < notes; ++n) {
            const uint8_t key = static_cast<uint8_t>(48 + (n * 7 + t * 5) % 36);
            if (n % 4 == 0) d.insert(d.end(), {0x00, static_cast<uint8_t>(0xB0 | ch), 11, static_cast<uint8_t>(n % 128)});
            d.insert(d.end(), {0x00, static_cast<uint8_t>(0x90 | ch), key, 90});
            d.insert(d.end(), {0x78, static_cast<uint8_t>(0x80 | ch), key, 0});  // 120 ticks
        }
        d.insert(d.end(), {0x00, 0xFF, 0x2F, 0x00});
        f.insert(f.end(), {'M', 'T', 'r', 'k'});
        put_be32(f, static_cast<uint32_t>(d.size()));
        f.insert(f.end(), d.begin(), d.end());
    }
    return f;
}

// range(0): 0 lines discarded, 1 byte log to /dev/null, 2 synth to a .wav.
void BM_PlaySong(benchmark::State& state) {
    const std::string dir = std::filesystem::temp_directory_path() / "quelp-play-bench";
    std::filesystem::create_directories(dir);
    {
        std::vector<uint8_t> song = dense_song();
        std::ofstream(dir + "/DENSE.MID", std::ios::binary).write(reinterpret_cast<const char*>(song.data()),
                                                                  static_cast<std::streamsize>(song.size()));
    }
    double song_seconds = 0;
    for (auto _ : state) {
        SimMachine m;
        m.power_on(false);
        machine_install(&m);
        dosfs_map_drive(*m.dos, 0, dir);
        SinkRouter router;
        const std::string wav = dir + "/out.wav";
        if (state.range(0) == 1) {
            std::FILE* f = std::fopen("/dev/null", "wb");
            router.owned.push_back(std::make_unique<LogSink>(f));
            for (int l = 0; l < MIDI_LINE_COUNT; ++l) sinks_route(router, static_cast<MidiLine>(l), router.owned.back().get());
        } else if (state.range(0) == 2) {
            if (sinks_add_output_file(router, wav.c_str(), SinkEnv{}) != 0) {
                state.SkipWithError("no synth");
                break;
            }
        }
        bus_connect_midi(m.bus, sinks_tap(router), sinks_router_line_connected(router, MIDI_LINE_SERIAL));
        settings_reset();
        midi_out_reset();
        read_clock_flag();
        if (midi_open_interfaces() != 0) {
            state.SkipWithError("no interface");
            break;
        }
        const MachineTime start = m.now();
        if (play_song("A:\\DENSE.MID") != PLAY_ENDED) state.SkipWithError("song did not play");
        song_seconds += static_cast<double>(m.now() - start) / static_cast<double>(TIME_UNITS_PER_SECOND);
        sinks_finish(router, m.now());
        machine_install(nullptr);
    }
    state.counters["x_realtime"] = benchmark::Counter(song_seconds, benchmark::Counter::kIsRate);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_PlaySong)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

