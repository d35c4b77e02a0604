// Warnings of the emulated machine: unmodelled port accesses and other
// oddities. They never change a result; they go to standard error when
// QUELP_DEBUG is set in the environment and are counted in any case.
#pragma once

void dev_warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Warnings issued since the program started.
unsigned dev_warning_count();
