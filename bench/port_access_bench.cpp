// Cost of one port access on the real-time machine, against the 1 us the
// sim machine charges for it: from the foreground with the timer masked,
// and from a timer handler on the interrupt thread (the path every MIDI
// byte of a song takes), to the I/O-wait port and as MIDI bytes to the
// MPU-PC98 with its line going nowhere. Each iteration is one access.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

#include "host/host_machine.h"
#include "pc98/devices_config.h"
#include "platform/machine_install.h"
#include "platform/platform.h"
#include "sinks/sinks.h"

namespace {

constexpr int HANDLER_ACCESSES = 200;

std::atomic<int64_t> g_handler_ns{0};
std::atomic<int64_t> g_handler_accesses{0};
uint16_t g_port = 0x5F;
std::atomic<bool> g_handler_on{false};

void timing_handler() {
    port_out8(0x00, 0x20);
    if (!g_handler_on.load(std::memory_order_relaxed)) return;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < HANDLER_ACCESSES; ++i) port_out8(g_port, 0xF8);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    g_handler_ns.fetch_add(ns.count(), std::memory_order_relaxed);
    g_handler_accesses.fetch_add(HANDLER_ACCESSES, std::memory_order_relaxed);
}

HostMachine& bench_host() {
    static HostMachine* host = [] {
        auto* h = new HostMachine;
        devices_configure_from_environment(h->bus, [](const char*) -> const char* { return nullptr; });
        bus_connect_midi(h->bus, sinks_tap(sinks_router()), sinks_router_line_connected(sinks_router(), MIDI_LINE_SERIAL));
        h->start();
        return h;
    }();
    machine_install(host);
    return *host;
}

void set_timer(uint16_t count, bool masked) {
    disable_interrupts();
    port_out8(0x77, 0x36);
    port_out8(0x71, static_cast<uint8_t>(count));
    port_out8(0x71, static_cast<uint8_t>(count >> 8));
    uint8_t imr = port_in8(0x02);
    port_out8(0x02, masked ? (imr | 1) : (imr & ~1));
    enable_interrupts();
}

void BM_HostForegroundAccess(benchmark::State& state) {
    bench_host();
    set_timer(0, true);
    for (auto _ : state) port_out8(0x5F, 0);
}
BENCHMARK(BM_HostForegroundAccess);

// Foreground accesses while the timer runs at 1 ms: the interrupt thread
// sleeps between ticks and is not woken by them.
void BM_HostForegroundAccessTimerRunning(benchmark::State& state) {
    bench_host();
    g_handler_on = false;
    set_vector(0x08, timing_handler);
    set_timer(2458, false);
    for (auto _ : state) port_out8(0x5F, 0);
    set_timer(0, true);
}
BENCHMARK(BM_HostForegroundAccessTimerRunning);

void handler_accesses(benchmark::State& state, uint16_t port) {
    bench_host();
    g_port = port;
    set_vector(0x08, timing_handler);
    set_timer(2458, false);
    for (auto _ : state) {
        g_handler_ns = 0;
        g_handler_accesses = 0;
        g_handler_on = true;
        while (g_handler_accesses.load() < 20 * HANDLER_ACCESSES) {
        }
        g_handler_on = false;
        state.SetIterationTime(static_cast<double>(g_handler_ns.load()) * 1e-9 /
                               static_cast<double>(g_handler_accesses.load()));
    }
    set_timer(0, true);
}

void BM_HostHandlerAccess(benchmark::State& state) { handler_accesses(state, 0x5F); }
BENCHMARK(BM_HostHandlerAccess)->UseManualTime()->Iterations(50);

void BM_HostHandlerMidiByte(benchmark::State& state) { handler_accesses(state, 0xE0D0); }
BENCHMARK(BM_HostHandlerMidiByte)->UseManualTime()->Iterations(50);

}  // namespace
