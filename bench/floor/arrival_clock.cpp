// When each line of a byte log reaches its reader: reads its standard input
// (the FIFO a player's log writes to) at the interrupt thread's priority
// (SCHED_FIFO 10), notes the monotonic clock as each read returns, and at
// the end prints every line behind the time it arrived.
//
//   quelp_arrival_clock <FIFO >FILE     "ARRIVAL_US LINE" a line
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

int main(int argc, char**) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: quelp_arrival_clock <FIFO >FILE\n");
        return 1;
    }
    sched_param priority{};
    priority.sched_priority = 10;
    sched_setscheduler(0, SCHED_FIFO, &priority);
    struct Arrival {
        double us;
        std::string line;
    };
    std::vector<Arrival> lines;
    lines.reserve(1 << 16);
    std::string partial;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = read(0, buffer, sizeof buffer);
        if (n <= 0) break;
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        const double us = static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\n') {
                partial += buffer[i];
                continue;
            }
            lines.push_back({us, partial});
            partial.clear();
        }
    }
    for (const Arrival& a : lines) std::printf("%.3f %s\n", a.us, a.line.c_str());
    return 0;
}
