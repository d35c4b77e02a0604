#include "sinks/sink_jack.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <mutex>

#include "common/log.h"
#include "sinks/message_ring.h"
#include "sinks/midi_streams.h"

// One port of the client: the ring the sending thread fills and the
// process callback empties.
struct JackPortSlot {
    std::atomic<jack_port_t*> port{nullptr};  // published once the ring is ready
    MessageRing ring;
    std::string name;       // "quelp:smpu_a"
    std::string connected;  // the port it was connected to
    uint32_t written = 0;   // bytes of the oldest message already written (one too long for a whole period)
};

// The process's one client; each JackSink holds it, the last one closes it.
struct JackClient {
    jack_client_t* client = nullptr;
    SinkClock clock;
    uint32_t rate = 48000;
    uint32_t period = 256;
    MachineTime latency = 0;  // from a message's machine time to the JACK time of its frame
    JackPortSlot slots[MIDI_LINE_COUNT];
    std::atomic<bool> gone{false};
    std::atomic<uint64_t> xruns{0};
    std::atomic<uint64_t> carried{0};  // periods a port buffer filled in
    std::atomic<uint64_t> late{0};     // messages that reached the ring after their frame had gone
    SinkReport report = nullptr;
    void* report_ctx = nullptr;
    // The synth's audio (jack_audio_open), published to the process callback.
    std::atomic<jack_port_t*> audio_ports[2] = {};
    std::atomic<JackAudio*> audio{nullptr};
    std::atomic<bool> in_audio{false};
    // The process callback's own.
    JackFrameClock frame_clock;

    ~JackClient() {
        if (client) {
            if (!gone.load()) jack_deactivate(client);
            jack_client_close(client);
        }
    }
};

namespace {

constexpr uint64_t SLOT_RING_BYTES = 1u << 18;
// A second of callbacks later than the frame clock allows by more than a
// frame moves it (a shorter window on a busy host may hold none on time);
// one a second or more away restarts it.
constexpr uint32_t CLOCK_WINDOWS_PER_SECOND = 1;
constexpr MachineTime CLOCK_RESTART = TIME_UNITS_PER_SECOND;

std::mutex g_client_mutex;
std::weak_ptr<JackClient> g_client;

void quiet_error(const char* text) { dev_warn("jack: %s", text); }
void quiet_info(const char*) {}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string port_short_name(MidiLine line) { return lower(midi_line_name(line)); }

bool sendable(const MidiMessage& m) {
    return m.length > 0 && (m.kind == MIDI_MSG_CHANNEL || m.kind == MIDI_MSG_COMMON || m.kind == MIDI_MSG_REALTIME ||
                            m.kind == MIDI_MSG_SYSEX);
}

// Writes every message of the slot due in this period, in order and never
// before an earlier one; stops at the first that belongs to a later period
// or that the buffer has no room left for.
void write_period(JackClient& c, JackPortSlot& s, void* buffer, uint64_t cycle, jack_nframes_t frames) {
    jack_midi_clear_buffer(buffer);
    uint32_t floor = 0;
    MidiMessage m;
    while (ring_peek(s.ring, &m)) {
        if (!sendable(m)) {
            ring_pop(s.ring);
            s.written = 0;
            continue;
        }
        uint32_t at = 0;
        if (c.clock.now) {
            const int64_t ahead = jack_frame_clock_frame(c.frame_clock, m.at + c.latency) - static_cast<int64_t>(cycle);
            if (ahead >= static_cast<int64_t>(frames)) return;
            if (ahead < 0 && s.written == 0) c.late.fetch_add(1, std::memory_order_relaxed);
            at = ahead < 0 ? 0 : static_cast<uint32_t>(ahead);
        }
        at = std::max(at, floor);
        const uint8_t* bytes = m.bytes + s.written;
        const size_t left = m.length - s.written;
        const size_t room = jack_midi_max_event_size(buffer);
        if (left <= room && jack_midi_event_write(buffer, at, bytes, left) == 0) {
            ring_pop(s.ring);
            s.written = 0;
            floor = at;
            continue;
        }
        // An exclusive longer than a whole period's buffer goes out a
        // buffer at a time; anything else waits whole for the next period.
        if (jack_midi_get_event_count(buffer) == 0 && room > 0 && left > room &&
            jack_midi_event_write(buffer, at, bytes, room) == 0) {
            s.written += static_cast<uint32_t>(room);
        }
        c.carried.fetch_add(1, std::memory_order_relaxed);
        return;
    }
}

void render_audio(JackClient& c, uint64_t cycle, jack_nframes_t frames);

int on_process(jack_nframes_t frames, void* arg) {
    auto& c = *static_cast<JackClient*>(arg);
    uint64_t cycle = jack_last_frame_time(c.client);
    if (c.clock.now) cycle = jack_frame_clock_observe(c.frame_clock, jack_last_frame_time(c.client), c.clock.now(c.clock.ctx));
    render_audio(c, cycle, frames);
    for (JackPortSlot& s : c.slots) {
        jack_port_t* port = s.port.load(std::memory_order_acquire);
        if (!port) continue;
        if (void* buffer = jack_port_get_buffer(port, frames)) write_period(c, s, buffer, cycle, frames);
    }
    return 0;
}

}  // namespace

struct JackAudio {
    std::shared_ptr<JackClient> client;
    JackAudioRender render = nullptr;
    void* ctx = nullptr;
    uint32_t latency_frames = 0;  // from a period's first frame to its being heard
};

namespace {

void render_audio(JackClient& c, uint64_t cycle, jack_nframes_t frames) {
    jack_port_t* left_port = c.audio_ports[0].load(std::memory_order_acquire);
    jack_port_t* right_port = c.audio_ports[1].load(std::memory_order_acquire);
    if (!left_port || !right_port) return;
    auto* left = static_cast<float*>(jack_port_get_buffer(left_port, frames));
    auto* right = static_cast<float*>(jack_port_get_buffer(right_port, frames));
    std::fill_n(left, frames, 0.0f);
    std::fill_n(right, frames, 0.0f);
    // Entered before the renderer is read: jack_audio_close clears it, then
    // waits while a callback is in here.
    c.in_audio.store(true, std::memory_order_seq_cst);
    if (JackAudio* a = c.audio.load(std::memory_order_seq_cst); a && c.clock.now) {
        const MachineTime heard = jack_frame_clock_time(c.frame_clock, cycle + a->latency_frames);
        a->render(a->ctx, static_cast<int>(frames), left, right, heard);
    }
    c.in_audio.store(false, std::memory_order_seq_cst);
}

int on_xrun(void* arg) {
    static_cast<JackClient*>(arg)->xruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void on_shutdown(jack_status_t, const char* reason, void* arg) {
    auto& c = *static_cast<JackClient*>(arg);
    if (c.gone.exchange(true)) return;
    if (c.report) {
        // Short: the status line shows it before where each line goes.
        std::string text = "quelp: the JACK server went away";
        if (reason && *reason) text += std::string(" (") + reason + ")";
        c.report(c.report_ctx, text.c_str());
    }
}

std::shared_ptr<JackClient> open_client(SinkClock clock, std::string& error) {
    std::lock_guard<std::mutex> lock(g_client_mutex);
    if (auto existing = g_client.lock(); existing && !existing->gone.load()) return existing;
    jack_quiet_library();
    jack_status_t status{};
    jack_client_t* client = nullptr;
    // A server held up on a busy machine may let an opening time out; with
    // no server at all each attempt fails at once.
    for (int attempt = 0; attempt < 3 && !client; ++attempt) {
        client = jack_client_open("quelp", JackNoStartServer, &status);
    }
    if (!client) {
        error = (status & JackServerFailed) || (status & JackServerError)
                    ? "no JACK server is running (quelp starts none: start jackd or PipeWire first)"
                    : "the JACK server refused a client";
        return nullptr;
    }
    auto c = std::make_shared<JackClient>();
    c->client = client;
    c->clock = clock;
    c->rate = jack_get_sample_rate(client);
    c->frame_clock.rate = c->rate;
    c->period = jack_get_buffer_size(client);
    // A message reaches the ring up to HOST_OUTPUT_LATENCY after its time;
    // the period it falls in is then written one period later still.
    c->latency = HOST_OUTPUT_LATENCY + 2 * static_cast<MachineTime>(c->period) * TIME_UNITS_PER_SECOND / c->rate;
    for (JackPortSlot& s : c->slots) ring_init(s.ring, SLOT_RING_BYTES);
    jack_set_process_callback(client, on_process, c.get());
    jack_set_xrun_callback(client, on_xrun, c.get());
    jack_on_info_shutdown(client, on_shutdown, c.get());
    if (jack_activate(client) != 0) {
        error = "the JACK client could not be activated";
        return nullptr;  // the destructor closes it
    }
    g_client = c;
    return c;
}

std::vector<std::string> ports_of(jack_client_t* client, const char* type, unsigned long flags) {
    std::vector<std::string> names;
    const char** ports = jack_get_ports(client, nullptr, type, flags);
    if (!ports) return names;
    const std::string own = std::string(jack_get_client_name(client)) + ":";
    for (const char** p = ports; *p; ++p) {
        if (std::string(*p).rfind(own, 0) != 0) names.emplace_back(*p);
    }
    jack_free(ports);
    return names;
}

// The audio inputs the synth's two sides go to, or an error.
std::vector<std::string> audio_targets(jack_client_t* client, const std::string& pattern, std::string& error) {
    if (pattern.empty()) {
        std::vector<std::string> physical =
            ports_of(client, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput | JackPortIsPhysical);
        if (physical.size() > 2) physical.resize(2);
        return physical;  // none: the ports stay for the user to connect
    }
    const std::vector<std::string> inputs = ports_of(client, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
    for (const std::string& p : inputs) {
        if (p == pattern) return {p};
    }
    std::vector<std::string> matches;
    const std::string want = lower(pattern);
    for (const std::string& p : inputs) {
        if (lower(p).find(want) != std::string::npos) matches.push_back(p);
    }
    if (matches.size() == 1 || matches.size() == 2) return matches;
    std::string list;
    for (const std::string& p : matches.empty() ? inputs : matches) list += (list.empty() ? "" : ", ") + p;
    error = matches.empty() ? "no JACK audio input port matches \"" + pattern + "\" (" +
                                  (inputs.empty() ? std::string("the server has none") : "the ports are: " + list) + ")"
                            : "jack:" + pattern + " matches " + std::to_string(matches.size()) +
                                  " JACK audio ports (" + list + "): name one or two of them";
    return {};
}

std::vector<std::string> midi_inputs(jack_client_t* client) {
    return ports_of(client, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
}

}  // namespace

uint64_t jack_frame_clock_observe(JackFrameClock& c, uint32_t cycle, MachineTime now) {
    c.frames += static_cast<uint32_t>(cycle - c.last_cycle);
    c.last_cycle = cycle;
    if (!c.anchored) {
        c.frames = cycle;
        c.anchored = true;
        c.anchor_frame = c.frames;
        c.anchor_time = now;
        c.window_least = INT64_MAX;
        c.window_end = c.frames + c.rate / CLOCK_WINDOWS_PER_SECOND;
        return c.frames;
    }
    const MachineTime late = now - jack_frame_clock_time(c, c.frames);
    if (late > CLOCK_RESTART || late < -CLOCK_RESTART) {
        c.anchored = false;
        return jack_frame_clock_observe(c, cycle, now);
    }
    if (late < 0) {
        c.anchor_time += late;  // this callback came earlier than the clock allowed
        c.window_least = 0;     // and this window is on time
    } else if (late < c.window_least) {
        c.window_least = late;
    }
    if (c.frames >= c.window_end) {
        const MachineTime frame_time = TIME_UNITS_PER_SECOND / c.rate;
        if (c.window_least != INT64_MAX && c.window_least > frame_time) c.anchor_time += c.window_least;
        c.window_least = INT64_MAX;
        c.window_end = c.frames + c.rate / CLOCK_WINDOWS_PER_SECOND;
    }
    return c.frames;
}

MachineTime jack_frame_clock_time(const JackFrameClock& c, uint64_t frame) {
    const auto d = static_cast<int64_t>(frame - c.anchor_frame);
    const int64_t whole = d / c.rate, part = d % c.rate;
    return c.anchor_time + whole * TIME_UNITS_PER_SECOND + part * TIME_UNITS_PER_SECOND / c.rate;
}

int64_t jack_frame_clock_frame(const JackFrameClock& c, MachineTime t) {
    const MachineTime d = t - c.anchor_time;
    const MachineTime whole = d / TIME_UNITS_PER_SECOND, part = d % TIME_UNITS_PER_SECOND;
    const int64_t frames = whole * c.rate + (part * c.rate + (part >= 0 ? 1 : -1) * TIME_UNITS_PER_SECOND / 2) / TIME_UNITS_PER_SECOND;
    return static_cast<int64_t>(c.anchor_frame) + frames;
}

void jack_quiet_library() {
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(quiet_error);
        jack_set_info_function(quiet_info);
    });
}

std::string jack_find_port(const std::vector<std::string>& ports, const std::string& pattern, std::string& error) {
    for (const std::string& p : ports) {
        if (p == pattern) return p;
    }
    std::vector<std::string> matches;
    const std::string want = lower(pattern);
    for (const std::string& p : ports) {
        if (lower(p).find(want) != std::string::npos) matches.push_back(p);
    }
    if (matches.size() == 1) return matches[0];
    std::string list;
    for (const std::string& p : matches.empty() ? ports : matches) list += (list.empty() ? "" : ", ") + p;
    if (matches.empty()) {
        error = "no JACK MIDI input port matches \"" + pattern + "\" (" +
                (ports.empty() ? std::string("the server has none") : "the ports are: " + list) + ")";
    } else {
        error = "jack:" + pattern + " matches " + std::to_string(matches.size()) + " JACK ports (" + list +
                "): name one of them";
    }
    return "";
}

bool jack_server_running() {
    jack_quiet_library();
    jack_status_t status{};
    jack_client_t* client = jack_client_open("quelp-ports", JackNoStartServer, &status);
    if (!client) return false;
    jack_client_close(client);
    return true;
}

std::vector<std::string> jack_midi_input_ports() {
    jack_quiet_library();
    jack_status_t status{};
    jack_client_t* client = jack_client_open("quelp-ports", JackNoStartServer, &status);
    if (!client) return {};
    std::vector<std::string> names = midi_inputs(client);
    jack_client_close(client);
    return names;
}

JackAudio* jack_audio_open(const std::string& pattern, SinkClock clock, JackAudioRender render, void* ctx,
                           uint32_t* rate, uint32_t* ahead, std::string& error) {
    std::shared_ptr<JackClient> c = open_client(clock, error);
    if (!c) return nullptr;
    if (c->audio.load()) {
        error = "the synth's JACK ports are taken";
        return nullptr;
    }
    std::vector<std::string> targets = audio_targets(c->client, pattern, error);
    if (!pattern.empty() && targets.empty()) return nullptr;
    jack_port_t* ports[2] = {c->audio_ports[0].load(), c->audio_ports[1].load()};
    const char* names[2] = {"synth_l", "synth_r"};
    for (int i = 0; i < 2; ++i) {
        if (!ports[i]) {
            ports[i] = jack_port_register(c->client, names[i], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        }
        if (!ports[i]) {
            error = std::string("JACK refused the port ") + names[i];
            return nullptr;
        }
    }
    auto* a = new JackAudio;
    a->client = c;
    a->render = render;
    a->ctx = ctx;
    // One port takes both sides; of two, the first takes the left.
    for (size_t i = 0; i < 2 && !targets.empty(); ++i) {
        jack_connect(c->client, jack_port_name(ports[i]), targets[std::min(i, targets.size() - 1)].c_str());
    }
    // Known once connected (a period, when the graph tells nothing): only
    // where the frames are heard, not their spacing, depends on it.
    jack_latency_range_t range{};
    jack_port_get_latency_range(ports[0], JackPlaybackLatency, &range);
    a->latency_frames = range.max > 0 ? range.max : c->period;
    c->audio_ports[0].store(ports[0], std::memory_order_release);
    c->audio_ports[1].store(ports[1], std::memory_order_release);
    c->audio.store(a, std::memory_order_seq_cst);
    *rate = c->rate;
    *ahead = c->period + a->latency_frames;
    return a;
}

void jack_audio_close(JackAudio* a) {
    if (!a) return;
    JackClient& c = *a->client;
    c.audio.store(nullptr, std::memory_order_seq_cst);
    for (int waited = 0; c.in_audio.load(std::memory_order_seq_cst) && !c.gone.load() && waited < 1000; ++waited) {
        timespec pause{0, 1'000'000};
        nanosleep(&pause, nullptr);
    }
    delete a;
}

JackSink::JackSink() = default;

JackSink::~JackSink() { finish(0); }

int JackSink::open(const std::string& pattern, const std::vector<MidiLine>& lines, SinkClock clock, SinkReport report,
                   void* report_ctx, std::string& error) {
    std::shared_ptr<JackClient> c = open_client(clock, error);
    if (!c) return SINK_E_OPEN;
    if (!c->report) {
        c->report = report;
        c->report_ctx = report_ctx;
    }
    std::string target;
    if (!pattern.empty()) {
        target = jack_find_port(midi_inputs(c->client), pattern, error);
        if (target.empty()) return SINK_E_OPEN;
    }
    for (MidiLine line : lines) {
        JackPortSlot& s = c->slots[line];
        jack_port_t* port = s.port.load();
        if (!port) {
            port = jack_port_register(c->client, port_short_name(line).c_str(), JACK_DEFAULT_MIDI_TYPE,
                                      JackPortIsOutput, 0);
            if (!port) {
                error = "JACK refused the port " + port_short_name(line);
                return SINK_E_OPEN;
            }
            s.name = jack_port_name(port);
            s.port.store(port, std::memory_order_release);
        }
        if (!target.empty()) {
            const int result = jack_connect(c->client, s.name.c_str(), target.c_str());
            if (result != 0 && result != EEXIST) {
                error = "JACK could not connect " + s.name + " to " + target;
                return SINK_E_OPEN;
            }
            s.connected = target;
        }
    }
    client_ = std::move(c);
    lines_ = lines;
    connected_ = target;
    return 0;
}

void JackSink::take(const MidiMessage& m) {
    if (!client_) return;
    const MidiLine line = midi_stream_line(static_cast<MidiStream>(m.stream));
    if (line >= MIDI_LINE_COUNT || !sendable(m) || client_->gone.load(std::memory_order_relaxed)) return;
    // Never waits: a ring that stays full means the server takes nothing.
    if (!ring_push(client_->slots[line].ring, m)) dropped_.fetch_add(1, std::memory_order_relaxed);
}

void JackSink::settle(int64_t timeout_us) {
    if (!client_) return;
    for (int64_t waited = 0; waited < timeout_us && !client_->gone.load(); waited += 1000) {
        bool empty = true;
        for (MidiLine line : lines_) empty = empty && ring_empty(client_->slots[line].ring);
        if (empty) return;
        timespec pause{0, 1'000'000};
        nanosleep(&pause, nullptr);
    }
}

int JackSink::finish(MachineTime) {
    if (!client_) return 0;
    settle(1'000'000);
    client_.reset();
    return 0;
}

std::string JackSink::words(MidiLine line) const {
    if (!client_ || line >= MIDI_LINE_COUNT) return "JACK";
    const JackPortSlot& s = client_->slots[line];
    std::string w = "JACK " + s.name;
    if (!s.connected.empty()) w += " \xE2\x86\x92 " + s.connected;
    if (client_->gone.load()) return w + " (server stopped)";
    if (uint64_t x = xruns()) w += ", " + std::to_string(x) + (x == 1 ? " xrun" : " xruns");
    if (uint64_t n = carried()) w += ", port full " + std::to_string(n) + "x";
    if (uint64_t n = dropped()) w += ", " + std::to_string(n) + " lost";
    return w;
}

uint64_t JackSink::xruns() const { return client_ ? client_->xruns.load(std::memory_order_relaxed) : 0; }
uint64_t JackSink::carried() const { return client_ ? client_->carried.load(std::memory_order_relaxed) : 0; }
bool JackSink::server_gone() const { return client_ && client_->gone.load(); }
uint32_t JackSink::latency_frames() const {
    if (!client_) return 0;
    return static_cast<uint32_t>(client_->latency * client_->rate / TIME_UNITS_PER_SECOND);
}
