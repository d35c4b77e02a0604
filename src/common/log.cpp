#include "common/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
std::atomic<unsigned> g_warnings{0};
}

void dev_warn(const char* format, ...) {
    g_warnings.fetch_add(1, std::memory_order_relaxed);
    static const bool verbose = std::getenv("QUELP_DEBUG") != nullptr;
    if (!verbose) return;
    va_list args;
    va_start(args, format);
    std::fputs("quelp: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

unsigned dev_warning_count() { return g_warnings.load(std::memory_order_relaxed); }
