#include "sinks/synth/pulse_stream.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <pulse/pulseaudio.h>

#include "common/log.h"

constexpr int REPORTS = 8;

struct PulseStream {
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    PulseRender render = nullptr;
    void* ctx = nullptr;
    uint32_t rate = 0;
    uint64_t written = 0;  // frames written: the stream's write index
    // When the stream's frame 0 is heard (µs of the wall clock), by each of
    // the server's last timing reports, and when the last was asked for.
    int64_t zero_heard[REPORTS] = {};
    int reports = 0;
    bool report_pending = false;
    int64_t report_asked = 0;
    std::vector<float> left, right, frames;
    std::atomic<bool> running{false};
    std::thread thread;
};

namespace {

constexpr int CHUNK_FRAMES = 1024;
constexpr int64_t FRAME_BYTES = 2 * sizeof(float);
// libpulse's own timing updates grow to one every 1.5 s; the stream asks
// for one this often.
constexpr int64_t REPORT_INTERVAL_US = 20'000;
// The whole opening (the connection, then the stream) has this long.
constexpr auto OPEN_TIMEOUT = std::chrono::seconds(2);
// Just below the machine's interrupt thread: the machine's time comes
// first, the audio before everything else on a busy host.
constexpr int THREAD_PRIORITY = 9;

// Runs the loop until `state` says ready (true) or failed (false), at most
// until `deadline` (then *timed_out is set): a server that accepts the
// connection and then never answers (stopped, hung) must not hold up the
// player's start.
template <class State>
bool run_until(pa_mainloop* loop, std::chrono::steady_clock::time_point deadline, bool* timed_out, State state) {
    for (;;) {
        int s = state();
        if (s != 0) return s > 0;
        if (std::chrono::steady_clock::now() > deadline) {
            *timed_out = true;
            return false;
        }
        if (pa_mainloop_prepare(loop, 100'000) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) {
            return false;
        }
    }
}

int context_state(pa_context* c) {
    switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY: return 1;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: return -1;
        default: return 0;
    }
}

int stream_state(pa_stream* s) {
    switch (pa_stream_get_state(s)) {
        case PA_STREAM_READY: return 1;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED: return -1;
        default: return 0;
    }
}

int64_t wall_us() {
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    return static_cast<int64_t>(wall.tv_sec) * 1'000'000 + wall.tv_nsec / 1000;
}

// A timing report of the server: frame `read_index` was to be heard
// `sink_usec` after `timestamp` (the server's wall clock, ours on the same
// host), and it plays on at the stream's rate. Taken as reported, not
// through libpulse's smoothed estimate, which wanders by milliseconds on a
// busy host.
void on_report(pa_stream* s, int success, void* data) {
    PulseStream& p = *static_cast<PulseStream*>(data);
    p.report_pending = false;
    const pa_timing_info* info = pa_stream_get_timing_info(s);
    if (!success || !info || info->read_index_corrupt) return;
    const int64_t stamp = static_cast<int64_t>(info->timestamp.tv_sec) * 1'000'000 + info->timestamp.tv_usec;
    const int64_t read_frames = info->read_index / FRAME_BYTES;
    p.zero_heard[p.reports % REPORTS] =
        stamp + static_cast<int64_t>(info->sink_usec) - read_frames * 1'000'000 / p.rate;
    ++p.reports;
}

// When frame 0 is heard, by the earliest of the recent reports: a report is
// never early, only late (the server was held up between reading its play
// position and stamping the reply), so one late report moves nothing.
bool zero_heard(const PulseStream& p, int64_t* at) {
    const int n = p.reports < REPORTS ? p.reports : REPORTS;
    if (n == 0) return false;
    *at = *std::min_element(p.zero_heard, p.zero_heard + n);
    return true;
}

// The server's request for `bytes` more: rendered in chunks, each told how
// far ahead of its hearing it is.
void on_write(pa_stream* s, size_t bytes, void* data) {
    PulseStream& p = *static_cast<PulseStream*>(data);
    const int64_t now = wall_us();
    if (!p.report_pending && now - p.report_asked >= REPORT_INTERVAL_US) {
        if (pa_operation* op = pa_stream_update_timing_info(s, on_report, &p)) {
            pa_operation_unref(op);
            p.report_pending = true;
            p.report_asked = now;
        }
    }
    int64_t zero = 0;
    const bool known = zero_heard(p, &zero);
    const int64_t heard = zero + static_cast<int64_t>(p.written) * 1'000'000 / p.rate - now;
    size_t left_to_do = bytes / FRAME_BYTES;
    uint64_t done = 0;
    while (left_to_do > 0) {
        const int n = static_cast<int>(std::min<size_t>(left_to_do, CHUNK_FRAMES));
        std::fill_n(p.left.begin(), n, 0.0f);
        std::fill_n(p.right.begin(), n, 0.0f);
        const auto ahead = static_cast<int64_t>(done * 1'000'000 / p.rate);
        p.render(p.ctx, n, p.left.data(), p.right.data(), heard + ahead, known);
        for (int i = 0; i < n; ++i) {
            p.frames[2 * i] = p.left[i];
            p.frames[2 * i + 1] = p.right[i];
        }
        if (pa_stream_write(s, p.frames.data(), static_cast<size_t>(n) * FRAME_BYTES, nullptr, 0,
                            PA_SEEK_RELATIVE) < 0) {
            return;
        }
        left_to_do -= static_cast<size_t>(n);
        done += static_cast<uint64_t>(n);
        p.written += static_cast<uint64_t>(n);
    }
}

void run(PulseStream* p) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    pthread_setname_np(pthread_self(), "quelp-audio");
    // Where the host grants no real-time priority the thread runs as it is.
    sched_param priority{};
    priority.sched_priority = THREAD_PRIORITY;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
    while (p->running.load(std::memory_order_acquire)) {
        if (pa_mainloop_iterate(p->loop, 1, nullptr) < 0) break;
    }
}

// Tells why the stream did not start (shown with QUELP_DEBUG) and frees it.
PulseStream* fail(PulseStream* p, const char* what) {
    const int error = p->context ? pa_context_errno(p->context) : PA_ERR_INTERNAL;
    if (error == PA_OK) {
        dev_warn("synth: PulseAudio: %s", what);
    } else {
        dev_warn("synth: PulseAudio: %s: %s", what, pa_strerror(error));
    }
    pulse_stream_close(p);
    return nullptr;
}

}  // namespace

PulseStream* pulse_stream_open(const PulseStreamSetup& setup, PulseRender render, void* ctx, bool* timed_out) {
    bool late = false;
    if (!timed_out) timed_out = &late;
    *timed_out = false;
    const auto deadline = std::chrono::steady_clock::now() + OPEN_TIMEOUT;
    auto* p = new PulseStream;
    p->render = render;
    p->ctx = ctx;
    p->rate = setup.rate;
    p->left.resize(CHUNK_FRAMES);
    p->right.resize(CHUNK_FRAMES);
    p->frames.resize(2 * CHUNK_FRAMES);
    p->loop = pa_mainloop_new();
    if (p->loop) p->context = pa_context_new(pa_mainloop_get_api(p->loop), setup.name);
    // A running server or none: the player never starts one of its own.
    if (!p->context || pa_context_connect(p->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        !run_until(p->loop, deadline, timed_out, [p] { return context_state(p->context); })) {
        return fail(p, *timed_out ? "the server did not answer" : "no server");
    }
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, setup.rate, 2};
    p->stream = pa_stream_new(p->context, setup.name, &format, nullptr);
    if (!p->stream) return fail(p, "no stream");
    const auto frame_bytes = static_cast<uint32_t>(FRAME_BYTES);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = setup.buffer_frames * frame_bytes;
    // No prebuffering: the stream never waits to refill after an underrun,
    // which would shift everything after it by the wait. The read index runs
    // on, and what comes too late is dropped.
    attr.prebuf = 0;
    attr.minreq = setup.request_frames * frame_bytes;
    attr.fragsize = static_cast<uint32_t>(-1);
    pa_stream_set_write_callback(p->stream, on_write, p);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(p->stream, nullptr, &attr, flags, nullptr, nullptr) < 0 ||
        !run_until(p->loop, deadline, timed_out, [p] { return stream_state(p->stream); })) {
        return fail(p, "the stream did not start");
    }
    p->running.store(true, std::memory_order_release);
    p->thread = std::thread(run, p);
    return p;
}

void pulse_stream_close(PulseStream* p) {
    if (!p) return;
    if (p->thread.joinable()) {
        p->running.store(false, std::memory_order_release);
        pa_mainloop_wakeup(p->loop);
        p->thread.join();
    }
    if (p->stream) {
        pa_stream_set_write_callback(p->stream, nullptr, nullptr);
        pa_stream_disconnect(p->stream);
        pa_stream_unref(p->stream);
    }
    if (p->context) {
        pa_context_disconnect(p->context);
        pa_context_unref(p->context);
    }
    if (p->loop) pa_mainloop_free(p->loop);
    delete p;
}
