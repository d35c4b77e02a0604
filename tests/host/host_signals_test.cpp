// The host's signals: what a write to a pipe whose reader went away does.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include <gtest/gtest.h>

#include "host/host_signals.h"

namespace {

// Ends the process with 0 when the write fails with EPIPE (a program that
// died of the signal never gets there).
void write_to_a_pipe_nobody_reads() {
    static std::atomic<int> end_request{0};
    host_signals_install(&end_request, nullptr);
    int fds[2];
    if (pipe(fds) != 0) std::_Exit(2);
    close(fds[0]);
    const char line[] = "90 3C 64\n";
    const bool failed = write(fds[1], line, sizeof line - 1) < 0 && errno == EPIPE;
    std::_Exit(failed && end_request.load() == 0 ? 0 : 1);
}

TEST(HostSignals, AReaderThatWentAwayFailsTheWrite) {
    EXPECT_EXIT(write_to_a_pipe_nobody_reads(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
