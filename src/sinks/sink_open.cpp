#include "sinks/sink_open.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sinks/sink_alsa.h"
#include "sinks/sink_jack.h"
#include "sinks/sink_log.h"
#include "sinks/sink_smf.h"

namespace {

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

SinkOpened open_synth(const SinkRequest& q) {
    SinkOpened o;
    auto synth = std::make_unique<SynthSink>();
    o.code = synth->open(q.synth);
    o.synth = synth.get();
    o.sink = std::move(synth);
    if (o.code != 0 && o.code != SINK_E_SOUNDFONT) o.why = "the built-in synth could not be started";
    return o;
}

// How long a FIFO's reader, started beside the player, is given to open it.
constexpr int FIFO_READER_WAIT_MS = 1000;

// Opens a recording's file for writing (close-on-exec, so a command the
// player runs does not hold it). A FIFO is opened only when its reader is
// there, so the open never holds the player's start up waiting for one;
// several players may share it, as they always could. A file is locked for
// this player alone before it is emptied, so a second player recording into
// it is refused and the first's recording kept whole.
std::FILE* open_recording(const std::string& path, std::string* why) {
    if (path.empty()) return nullptr;
    struct stat st {};
    const bool fifo = stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    int fd = -1;
    if (fifo) {
        for (int waited = 0;; waited += 50) {
            fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0 || errno != ENXIO || waited >= FIFO_READER_WAIT_MS) break;
            usleep(50'000);
        }
        if (fd < 0 && errno == ENXIO) {
            *why = "the FIFO \"" + path + "\" has no reader (start its reader first)";
            return nullptr;
        }
        if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    } else {
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
                const int e = errno;
                close(fd);
                *why = e == EWOULDBLOCK ? "\"" + path + "\" is being recorded by another player"
                                        : "cannot lock \"" + path + "\" (" + std::strerror(e) + ")";
                return nullptr;
            }
            if (ftruncate(fd, 0) != 0) {
                const int e = errno;
                close(fd);
                *why = "cannot create \"" + path + "\" (" + std::strerror(e) + ")";
                return nullptr;
            }
        }
    }
    std::FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!f) {
        const int e = errno;
        if (fd >= 0) close(fd);
        *why = "cannot create \"" + path + "\" (" + std::strerror(e) + ")";
    }
    return f;
}

SinkOpened open_file(const SinkRequest& q) {
    SinkOpened o;
    const std::string path = q.destination.substr(4);
    // "-" is standard output (the caller refuses it where that is the
    // terminal). Close-on-exec ("e", and the copy of descriptor 1): a
    // command the player runs does not hold the file.
    std::FILE* f = nullptr;
    if (path == "-") {
        const int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        f = fd < 0 ? nullptr : fdopen(fd, "wb");
        if (!f && fd >= 0) close(fd);
        o.takes_stdout = f != nullptr;
    } else {
        f = open_recording(path, &o.why);
    }
    if (!f) {
        o.code = SINK_E_OPEN;
        if (o.why.empty()) o.why = "cannot create \"" + path + "\"";
        return o;
    }
    const std::string shown = !q.file_name.empty() ? q.file_name : path == "-" ? "standard output" : path;
    const SinkFileWatch watch{shown, q.report, q.report_ctx};
    o.wants_thread = true;
    if (q.destination[0] == 's') {
        o.sink = std::make_unique<SmfSink>(f, watch);
        return o;
    }
    // A log that somebody follows as it comes (a pipe, a terminal) gets
    // each line at its time; a file gets them as they come.
    if (sink_file_followed(f)) o.wake = QueueWake{20'000, true, HOST_OUTPUT_LATENCY, q.clock};
    o.sink = std::make_unique<LogSink>(f, watch);
    return o;
}

}  // namespace

SinkOpened sink_open(const SinkRequest& q) {
    const std::string& value = q.destination;
    if (value == "synth") return open_synth(q);
    if (starts_with(value, "smf:") || starts_with(value, "log:")) return open_file(q);
    SinkOpened o;
    if (starts_with(value, "alsa:")) {
        auto alsa = std::make_unique<AlsaSink>();
        if (alsa->open(value.substr(5), o.why) != 0) {
            o.code = SINK_E_OPEN;
            return o;
        }
        // A module is listening: the thread is woken by the first message
        // after it slept, and sends each at its time.
        o.wants_thread = true;
        o.wake = QueueWake{20'000, true, HOST_OUTPUT_LATENCY, q.clock};
        o.sink = std::move(alsa);
        return o;
    }
    if (value == "jack" || starts_with(value, "jack:")) {
        // Takes each message without waiting and places it at its frame in
        // the server's own thread: no queue thread of its own.
        auto jack = std::make_unique<JackSink>();
        if (jack->open(value.size() > 5 ? value.substr(5) : "", q.lines, q.clock, q.report, q.report_ctx, o.why) != 0) {
            o.code = SINK_E_OPEN;
            o.unusable = true;
            return o;
        }
        o.sink = std::move(jack);
        return o;
    }
    o.code = SINK_E_OPEN;
    o.why = "\"" + value + "\" is not a sink (synth, alsa:PORT, jack, jack:PORT, smf:FILE, log:FILE, none)";
    return o;
}
