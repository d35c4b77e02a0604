// Machine time: one unit is 1/19,968,000,000 s, the least common step of
// both timer clocks (2.4576 MHz is 8,125 units, 1.9968 MHz 10,000 units) and
// of one microsecond (19,968 units), so periods and delays add up exactly.
#pragma once

#include <cstdint>

using MachineTime = int64_t;

constexpr MachineTime TIME_UNITS_PER_SECOND = 19'968'000'000;
constexpr MachineTime TIME_UNITS_PER_MS = 19'968'000;
constexpr MachineTime TIME_UNITS_PER_US = 19'968;

constexpr int64_t time_to_us(MachineTime t) { return t / TIME_UNITS_PER_US; }
constexpr MachineTime time_from_us(int64_t us) { return us * TIME_UNITS_PER_US; }

// The real-time machine runs its timer periods in batches, so the host wakes
// far less often than the timer ticks: a batch runs every period that fell
// due since the last one, each seeing the machine time it was due at. A
// message therefore reaches the sinks up to HOST_BATCH_INTERVAL (plus the
// host's own lateness) after its machine time, and a sink that sends in real
// time holds each message until its machine time plus HOST_OUTPUT_LATENCY,
// so the messages leave with the spacing the virtual machine gives them.
constexpr MachineTime HOST_BATCH_INTERVAL = 10 * TIME_UNITS_PER_MS;
// The margin beyond the batch covers the host's own lateness in waking the
// interrupt thread (a 99th percentile of some milliseconds on a busy host).
constexpr MachineTime HOST_OUTPUT_LATENCY = HOST_BATCH_INTERVAL + 10 * TIME_UNITS_PER_MS;
