// What a recording sink (SMF, byte log) does when its file stops taking
// bytes: the user is told at once, the first time, and finish reports it.
// A pipe or device whose reader stops reading is such a file too: a write
// waits at most SINK_READER_WAIT_MS for it, never for good.
#pragma once

#include <cstdio>
#include <string>

// Tells the user one message (null report: standard error).
using SinkReport = void (*)(void* ctx, const char* message);

struct SinkFileWatch {
    std::string name;  // the file as the user named it
    SinkReport report = nullptr;
    void* ctx = nullptr;
    bool failed = false;
};

// A write to the file failed with errno err: the first time, the user is
// told "quelp: writing NAME failed (reason)".
void sink_file_failed(SinkFileWatch& w, int err);

// True for a pipe, terminal or device: somebody reads it as it comes, and
// it cannot be written out of order.
bool sink_file_followed(std::FILE* file);

constexpr int SINK_READER_WAIT_MS = 2000;

// True when the pipe or device fd takes bytes within SINK_READER_WAIT_MS
// (or has failed, which the write then tells).
bool sink_reader_takes(int fd);
