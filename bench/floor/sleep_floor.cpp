// The floor of timing on this host: a bare thread that sleeps to absolute
// deadlines with clock_nanosleep, at the interrupt thread's priority
// (SCHED_FIFO 10) and timer slack, and prints how late each wake-up was.
// With --lines it writes, at each wake-up, the deadline it woke for (in
// microseconds of the monotonic clock) to its output at once instead: piped
// into quelp_arrival_clock, that is the floor of a message that leaves one
// thread and arrives at another.
//
//   quelp_sleep_floor PERIOD_US SECONDS [--lines]   one lateness in microseconds a line
#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

int64_t ns_of(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

timespec timespec_of(int64_t ns) { return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)}; }

}  // namespace

int main(int argc, char** argv) {
    const bool lines = argc == 4 && std::strcmp(argv[3], "--lines") == 0;
    if (argc != 3 && !lines) {
        std::fprintf(stderr, "usage: quelp_sleep_floor PERIOD_US SECONDS [--lines]\n");
        return 1;
    }
    const double period_us = std::atof(argv[1]);
    const double seconds = std::atof(argv[2]);
    if (!(period_us > 0) || !(seconds > 0)) {
        std::fprintf(stderr, "quelp_sleep_floor: PERIOD_US and SECONDS must be above 0\n");
        return 1;
    }
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    sched_param priority{};
    priority.sched_priority = 10;
    sched_setscheduler(0, SCHED_FIFO, &priority);
    const auto period_ns = static_cast<int64_t>(period_us * 1000);
    const auto count = static_cast<size_t>(seconds * 1e6 / period_us);
    std::vector<int64_t> late(count);
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    const int64_t start = ns_of(t);
    for (size_t i = 0; i < count; ++i) {
        const int64_t deadline = start + static_cast<int64_t>(i + 1) * period_ns;
        const timespec d = timespec_of(deadline);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &d, nullptr) != 0) {
        }
        if (lines) {
            char line[32];
            const int n = std::snprintf(line, sizeof line, "%.3f\n", static_cast<double>(deadline) / 1000.0);
            if (write(1, line, static_cast<size_t>(n)) != n) return 1;
            continue;
        }
        clock_gettime(CLOCK_MONOTONIC, &t);
        late[i] = ns_of(t) - deadline;
    }
    if (lines) return 0;
    for (int64_t ns : late) std::printf("%.3f\n", static_cast<double>(ns) / 1000.0);
    return 0;
}
