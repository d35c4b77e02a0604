#include "host/host_reports.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "sinks/sinks.h"

namespace {

// More held than this and the oldest go: the last ones say what is wrong now.
constexpr size_t REPORTS_HELD = 16;

struct Reports {
    std::mutex lock;
    bool screen = false;
    std::vector<std::string> held;
    std::string latest;
};

Reports g_reports;

void report(void*, const char* message) {
    std::lock_guard<std::mutex> guard(g_reports.lock);
    g_reports.latest = message;
    if (!g_reports.screen) {
        std::fprintf(stderr, "%s\n", message);
        return;
    }
    if (g_reports.held.size() == REPORTS_HELD) g_reports.held.erase(g_reports.held.begin());
    g_reports.held.emplace_back(message);
}

}  // namespace

void host_reports_install(SinkRouter& r) {
    {
        std::lock_guard<std::mutex> guard(g_reports.lock);
        g_reports.held.clear();
        g_reports.latest.clear();
    }
    r.report = report;
    r.report_ctx = nullptr;
}

void host_reports_screen(bool taken) {
    std::lock_guard<std::mutex> guard(g_reports.lock);
    g_reports.screen = taken;
    if (taken) return;
    for (const std::string& m : g_reports.held) std::fprintf(stderr, "%s\n", m.c_str());
    g_reports.held.clear();
}

std::string host_reports_latest() {
    std::lock_guard<std::mutex> guard(g_reports.lock);
    const char* name = "quelp: ";
    if (g_reports.latest.compare(0, std::strlen(name), name) == 0) return g_reports.latest.substr(std::strlen(name));
    return g_reports.latest;
}

void host_reports_write(const std::string& line) {
    std::lock_guard<std::mutex> guard(g_reports.lock);
    if (!g_reports.screen) {
        std::fprintf(stderr, "%s\n", line.c_str());
        return;
    }
    if (g_reports.held.size() == REPORTS_HELD) g_reports.held.erase(g_reports.held.begin());
    g_reports.held.push_back(line);
}
