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
    // The process callback's own: machine time minus JACK time, measured each period.
    MachineTime offset = 0;
    bool offset_known = false;

    ~JackClient() {
        if (client) {
            if (!gone.load()) jack_deactivate(client);
            jack_client_close(client);
        }
    }
};

namespace {

constexpr uint64_t SLOT_RING_BYTES = 1u << 18;
// Two readings of the JACK clock around one of the machine's farther apart
// than this (the thread was interrupted) do not move the offset.
constexpr jack_time_t OFFSET_READ_US = 20;

std::mutex g_client_mutex;
std::weak_ptr<JackClient> g_client;

void quiet_error(const char* text) { dev_warn("jack: %s", text); }
void quiet_info(const char*) {}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string port_short_name(MidiLine line) { return lower(midi_line_name(line)); }

// Machine time and JACK time differ by a constant while the process lives
// (both count the monotonic clock); it is measured again each period, so a
// clock that is re-based (after the process was stopped) is followed.
void measure_offset(JackClient& c) {
    const jack_time_t before = jack_get_time();
    const MachineTime machine = c.clock.now(c.clock.ctx);
    const jack_time_t after = jack_get_time();
    if (after - before > OFFSET_READ_US && c.offset_known) return;
    const jack_time_t middle = before + (after - before) / 2;
    c.offset = machine - time_from_us(static_cast<int64_t>(middle));
    c.offset_known = true;
}

// The frame at which a message of machine time `at` is to be heard.
jack_nframes_t frame_of(JackClient& c, MachineTime at) {
    const MachineTime t = at + c.latency - c.offset;
    return jack_time_to_frames(c.client, static_cast<jack_time_t>(std::max<MachineTime>(t, 0) / TIME_UNITS_PER_US));
}

bool sendable(const MidiMessage& m) {
    return m.length > 0 && (m.kind == MIDI_MSG_CHANNEL || m.kind == MIDI_MSG_COMMON || m.kind == MIDI_MSG_REALTIME ||
                            m.kind == MIDI_MSG_SYSEX);
}

// Writes every message of the slot due in this period, in order and never
// before an earlier one; stops at the first that belongs to a later period
// or that the buffer has no room left for.
void write_period(JackClient& c, JackPortSlot& s, void* buffer, jack_nframes_t cycle, jack_nframes_t frames) {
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
        if (c.clock.now && c.offset_known) {
            const auto ahead = static_cast<int32_t>(frame_of(c, m.at) - cycle);
            if (ahead >= static_cast<int32_t>(frames)) return;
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

int on_process(jack_nframes_t frames, void* arg) {
    auto& c = *static_cast<JackClient*>(arg);
    if (c.clock.now) measure_offset(c);
    const jack_nframes_t cycle = jack_last_frame_time(c.client);
    for (JackPortSlot& s : c.slots) {
        jack_port_t* port = s.port.load(std::memory_order_acquire);
        if (!port) continue;
        if (void* buffer = jack_port_get_buffer(port, frames)) write_period(c, s, buffer, cycle, frames);
    }
    return 0;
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
    jack_client_t* client = jack_client_open("quelp", JackNoStartServer, &status);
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

std::vector<std::string> midi_inputs(jack_client_t* client) {
    std::vector<std::string> names;
    const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    if (!ports) return names;
    const std::string own = std::string(jack_get_client_name(client)) + ":";
    for (const char** p = ports; *p; ++p) {
        if (std::string(*p).rfind(own, 0) != 0) names.emplace_back(*p);
    }
    jack_free(ports);
    return names;
}

}  // namespace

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
