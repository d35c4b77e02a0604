// What a recording sink (SMF, byte log) does when its file stops taking
// bytes: the user is told at once, the first time, and finish reports it.
#pragma once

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
