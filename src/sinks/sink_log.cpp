#include "sinks/sink_log.h"

#include <cerrno>
#include <cinttypes>

std::string byte_log_format(const MidiMessage& m) {
    char head[64];
    int64_t us = m.at / TIME_UNITS_PER_US;
    auto thousandths = static_cast<int>(m.at % TIME_UNITS_PER_US * 1000 / TIME_UNITS_PER_US);
    auto stream = static_cast<MidiStream>(m.stream);
    std::snprintf(head, sizeof head, "%10" PRId64 ".%03d us  %-6s ", us, thousandths,
                  midi_line_name(midi_stream_line(stream)));
    std::string line = head;
    char hex[8];
    for (uint32_t i = 0; i < m.length; ++i) {
        const char* format = m.running_status && i == 0 ? " (%02X)" : " %02X";
        std::snprintf(hex, sizeof hex, format, m.bytes[i]);
        line += hex;
    }
    if (m.kind == MIDI_MSG_PORT_SELECT) {
        line += "  ; module ";
        line += static_cast<char>('1' + midi_stream_module(stream));
    } else if (m.kind == MIDI_MSG_FRAGMENT) {
        line += "  ; dropped";
    }
    return line;
}

LogSink::LogSink(std::FILE* file, SinkFileWatch watch) : file_(file), watch_(std::move(watch)) {
    // A pipe or device gets each line as it comes (a reader follows it, and
    // a device that takes nothing is known at the first line).
    followed_ = sink_file_followed(file_);
    if (followed_) std::setvbuf(file_, nullptr, _IOLBF, 0);
}

LogSink::~LogSink() {
    if (file_) std::fclose(file_);
}

void LogSink::take(const MidiMessage& message) {
    if (!file_ || watch_.failed) return;
    std::string line = byte_log_format(message);
    line += '\n';
    // A reader that stopped reading would hold the write, and the exit after
    // it, for good: the log ends instead, and says so.
    if (followed_ && !sink_reader_takes(fileno(file_))) {
        sink_file_failed(watch_, EAGAIN);
        return;
    }
    // A line written out at once that did not get through (the reader went
    // away) is a failure too, though the buffer took it.
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || (followed_ && std::ferror(file_))) {
        sink_file_failed(watch_, errno);
    }
}

void LogSink::settle(int64_t timeout_us) {
    (void)timeout_us;
    if (file_) std::fflush(file_);  // stdio locks the stream: safe beside the sink's thread
}

int LogSink::finish(MachineTime end) {
    (void)end;
    const int result = sink_close_file(file_, watch_.failed);
    if (result != 0) sink_file_failed(watch_, errno);
    return result;
}
