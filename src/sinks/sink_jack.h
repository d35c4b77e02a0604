// MIDI output ports of a JACK server (JACK itself, or PipeWire's JACK
// service): one client "quelp" in the process with one MIDI output port
// per emulated line that goes there ("quelp:smpu_a"), each optionally
// connected to a port of another client (a soft synth, a USB interface
// bridged into the graph).
//
// The thread that sends the MIDI only copies each message, with its machine
// time, into the port's ring; it never waits. The server's process callback
// places each message at the frame its machine time maps to through the
// server's own time-to-frame estimate, plus one fixed latency (the time a
// message may take to reach the ring, and two periods), so the messages
// keep the spacing of their machine times to the frame and nothing drifts
// against the audio clock. A port buffer that fills carries the rest into
// the next period; no byte is lost, and an exclusive is written whole.
//
// The server is never started: without one, opening fails. A server that
// goes away while the song plays is reported once; its lines go silent and
// the song keeps its time on every other sink.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/midi_tap.h"
#include "sinks/sink.h"
#include "sinks/sink_file.h"

struct JackClient;

// Which machine time each frame of the server stands for, learnt from the
// process callbacks: the callback of the period that starts at frame F runs
// at or after F's time, never before, so the earliest callbacks tell the
// frame clock and the late ones (a busy host, an xrun) move nothing. A
// callback earlier than the clock allows moves it back at once; when every
// callback of a second came later than it allows by more than a frame, the
// sound card's clock runs slower than the machine's and the clock moves on
// by the least of them; a second or more away (the process was stopped,
// the server skipped frames) it starts again.
struct JackFrameClock {
    uint32_t rate = 48000;
    bool anchored = false;
    uint64_t anchor_frame = 0;  // a frame and the machine time it stands for
    MachineTime anchor_time = 0;
    uint64_t frames = 0;       // the last period's first frame, counted on past 2^32
    uint32_t last_cycle = 0;
    MachineTime window_least = INT64_MAX;
    uint64_t window_end = 0;
};
// The callback of the period whose first frame is `cycle` (the server's
// 32-bit frame counter) runs at machine time `now`; returns that frame on
// the clock's 64-bit count.
uint64_t jack_frame_clock_observe(JackFrameClock& c, uint32_t cycle, MachineTime now);
// The machine time frame `frame` stands for.
MachineTime jack_frame_clock_time(const JackFrameClock& c, uint64_t frame);
// The frame that stands for machine time `t` (the nearest).
int64_t jack_frame_clock_frame(const JackFrameClock& c, MachineTime t);

class JackSink : public MidiSink {
public:
    JackSink();
    ~JackSink() override;

    // Opens a port for each of `lines` on the process's JACK client (made on
    // first use, without starting a server) and, when `pattern` is not
    // empty, connects each to the one MIDI input port it names (see
    // jack_find_port). 0 = success, else SINK_E_OPEN with the reason in
    // `error` (one line for a person). `report` hears of trouble while the
    // song plays (the server went away), from any thread.
    int open(const std::string& pattern, const std::vector<MidiLine>& lines, SinkClock clock, SinkReport report,
             void* report_ctx, std::string& error);

    void take(const MidiMessage& message) override;
    // Waits until every message taken has been written to its port buffer
    // (they are held until their frame), at most timeout_us.
    void settle(int64_t timeout_us) override;
    // Waits for the messages still held (at most a second), then closes the
    // ports (and the client with its last port).
    int finish(MachineTime end) override;

    // For the status line: "JACK quelp:smpu_a → fluidsynth:midi_00", with the
    // server's state, xruns and carried periods when there are any.
    std::string words(MidiLine line) const;
    // Xruns the server reported since the client opened.
    uint64_t xruns() const;
    // Periods whose port buffer filled, so messages waited for the next.
    uint64_t carried() const;
    // Messages that found their ring full (the server stopped taking them).
    uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
    // The server went away.
    bool server_gone() const;
    // The frames a message waits, after its machine time, before it is heard.
    uint32_t latency_frames() const;

private:
    std::shared_ptr<JackClient> client_;
    std::vector<MidiLine> lines_;
    std::string connected_;  // the port connected to ("" when none)
    std::atomic<uint64_t> dropped_{0};
};

// The names of the MIDI input ports of the running JACK server ("client:port"),
// except quelp's own; empty when no server runs. Starts no server.
std::vector<std::string> jack_midi_input_ports();

// The built-in synth's audio through the same client: ports quelp:synth_l
// and quelp:synth_r, rendered in the server's process callback, which hands
// `render` each period's frames and the machine time its first frame is
// heard at (by the server's frame clock and the ports' playback latency).
using JackAudioRender = void (*)(void* ctx, int frames, float* left, float* right, MachineTime start);
struct JackAudio;
// Opens the two ports and connects them: with `pattern` empty to the first
// two physical playback ports, else to the audio input ports it names (one
// port: both sides to it; two: left to the first, right to the second; the
// name spelt exactly so, or those containing it). Null with `error` when no
// server runs or the pattern names no such ports; *rate is the server's,
// *ahead the frames from a period's rendering to the hearing of its last
// frame (a period and the ports' playback latency).
JackAudio* jack_audio_open(const std::string& pattern, SinkClock clock, JackAudioRender render, void* ctx,
                           uint32_t* rate, uint32_t* ahead, std::string& error);
// Stops the rendering (waits for a callback that is in it) and closes.
void jack_audio_close(JackAudio* audio);

// A JACK server answers (none is started).
bool jack_server_running();

// Picks the port `pattern` names among `ports`: the one spelt exactly so,
// else the only one containing it (letter case ignored). Returns the name,
// or "" with `error` saying that none or several match (naming them).
std::string jack_find_port(const std::vector<std::string>& ports, const std::string& pattern, std::string& error);

// Sends libjack's own messages (which would land on the player's screen)
// to the device warnings instead.
void jack_quiet_library();
