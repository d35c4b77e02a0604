#include "platform/sinks/sink_file.h"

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
