// The host status line's own work at each of its five redraws a second:
// the status text from the play watch, and the 34 lines of the channel
// meters with all 32 channels sounding (the most there is to draw). The
// terminal's drawing of what changed is measured end to end by
// bench/status_cpu.sh.
#include <benchmark/benchmark.h>

#include "host/status/play_watch.h"
#include "host/status/status_line.h"
#include "host/terminal/host_layout.h"
#include "sinks/channel_meters.h"

namespace {

void BM_StatusLineText(benchmark::State& state) {
    PlayWatch w;
    w.song = "A:\\SONGS\\MINUET.MID";
    w.plays = 3;
    w.repeats = 1;
    w.run_songs = {"A.MID", "B.MID", "MINUET.MID"};
    w.armed = true;
    w.masked = false;
    w.started = true;
    const SongLength length{true, 48.7, 0, 0, false};
    MachineTime now = 0;
    for (auto _ : state) {
        now += 200 * TIME_UNITS_PER_MS;
        benchmark::DoNotOptimize(status_line_text(w, length, "synth \xE2\x86\x92 PulseAudio", now));
    }
}
BENCHMARK(BM_StatusLineText);

void BM_MeterLines(benchmark::State& state) {
    ChannelMeters meters;
    channel_meters_reset(meters);
    for (uint8_t stream : {MIDI_STREAM_SMPU_A, MIDI_STREAM_SMPU_B}) {
        for (uint8_t ch = 0; ch < 16; ++ch) {
            const uint8_t program[2] = {static_cast<uint8_t>(0xC0 | ch), ch};
            const uint8_t note[3] = {static_cast<uint8_t>(0x90 | ch), 60, 100};
            channel_meters_message(meters, MidiMessage{MIDI_MSG_CHANNEL, stream, false, program, 2, 0});
            channel_meters_message(meters, MidiMessage{MIDI_MSG_CHANNEL, stream, false, note, 3, 0});
        }
    }
    MachineTime now = 0;
    for (auto _ : state) {
        now += TIME_UNITS_PER_MS;
        benchmark::DoNotOptimize(meter_lines(meters, now, true));
    }
}
BENCHMARK(BM_MeterLines);

}  // namespace
