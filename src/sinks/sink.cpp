#include "sinks/sink.h"

int sink_close_file(std::FILE*& file, bool write_failed) {
    if (!file) return SINK_E_WRITE;
    bool bad = write_failed || std::ferror(file);
    // The close flushes what is still buffered, so it can fail too.
    bad = std::fclose(file) != 0 || bad;
    file = nullptr;
    return bad ? SINK_E_WRITE : 0;
}
