// Byte log: one text line per MIDI message with the machine time of its
// first byte and the line it travelled on, e.g.
//       1234.567 us  SMPU_A  90 3C 64
//       1234.890 us  SMPU_A  (90) 3C 00
//       2000.000 us  SERIAL  F5 02  ; module 2
//       2100.000 us  MPU98   45  ; dropped
// Time: microseconds since power-on, three decimals (truncated), right-aligned
// in 14 columns, then " us  ". Line: MPU98, SMPU_A, SMPU_B, SB16, SERIAL, left-
// aligned in 6 columns, two spaces. Bytes: upper-case hex, one space apart, in
// the order sent; a message under running status shows its unsent status in
// parentheses first. Notes after "  ; ": "module N" on a serial module select,
// "dropped" on bytes that form no message (a module ignores them).
#pragma once

#include <cstdio>
#include <string>

#include "sinks/midi_streams.h"
#include "sinks/sink.h"
#include "sinks/sink_file.h"

// The log line of one message, without the newline.
std::string byte_log_format(const MidiMessage& message);

// How long a pipe or device may take no line before the log to it ends as
// failed (its reader stopped reading).
constexpr int LOG_READER_WAIT_MS = SINK_READER_WAIT_MS;

class LogSink : public MidiSink {
public:
    // Writes to `file`, which the sink closes at finish; failures are told
    // through watch.
    explicit LogSink(std::FILE* file, SinkFileWatch watch = {});
    ~LogSink() override;

    void take(const MidiMessage& message) override;
    int finish(MachineTime end) override;
    // Writes out what the file's buffer holds, so a stopped process's log
    // shows every line it was sent.
    void settle(int64_t timeout_us) override;

private:
    std::FILE* file_;
    SinkFileWatch watch_;
    bool followed_ = false;  // a pipe or device: somebody reads it as it comes
};
