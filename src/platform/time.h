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
