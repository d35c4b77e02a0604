#include "sinks/sink_file.h"

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

void sink_file_failed(SinkFileWatch& w, int err) {
    if (w.failed) return;
    w.failed = true;
    const std::string message = "quelp: writing " + (w.name.empty() ? std::string("the recording") : w.name) +
                                " failed (" + std::strerror(err ? err : EIO) + ")";
    if (w.report) {
        w.report(w.ctx, message.c_str());
    } else {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
}

bool sink_file_followed(std::FILE* file) {
    struct stat st {};
    return file && fstat(fileno(file), &st) == 0 && !S_ISREG(st.st_mode);
}

bool sink_reader_takes(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(SINK_READER_WAIT_MS);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd pfd{fd, POLLOUT, 0};
        const int ready = poll(&pfd, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return ready != 0;
    }
}
