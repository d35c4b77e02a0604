// Routing of the five emulated MIDI lines to the host's sinks, configured
// from QUELP_ environment variables (the program) or by output file
// (quelp-render), and handed to the machine as its MIDI tap.
//
//   QUELP_SINK         sink of every line not set below (default "synth")
//   QUELP_SINK_MPU     MPU-PC98          QUELP_SINK_SMPU_A  S-MPU port A
//   QUELP_SINK_SMPU_B  S-MPU port B      QUELP_SINK_SB16    Sound Blaster 16
//   QUELP_SINK_SERIAL  RS-232C
//   values: synth | alsa:NAME | alsa:CLIENT:PORT | jack | jack:PORT | smf:FILE | log:FILE | none
//   QUELP_SOUNDFONT    SoundFont(s) of the synth, ':'-separated, later over earlier
//   QUELP_AUDIO_DRIVER FluidSynth audio driver (default: pulseaudio, alsa, oss in turn)
//   QUELP_GAIN         synth level in dB, 0 = FluidSynth's default gain (-60 to 40; default -3)
//   QUELP_SAMPLE_RATE  the synth's sample rate on the sound device in Hz (default 44100)
//
// Lines naming the same destination share one sink (one synth, one file,
// one port). A destination that cannot be opened is reported once and its
// lines go to none. The router parses each line's bytes once (one parser
// per stream, as a module has) and hands every message to its line's sink
// and to the observer.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sinks/midi_streams.h"
#include "sinks/sink.h"
#include "sinks/synth/sink_synth.h"

using SinkEnv = std::map<std::string, std::string>;

// Sees every message of every line, routed or not, on the thread that sends
// it (on the host, the interrupt thread): it must return at once, without
// locking, allocating, formatting or writing.
struct MidiObserver {
    void (*seen)(void* ctx, const MidiMessage& message) = nullptr;
    void* ctx = nullptr;
};

struct SinkRouter {
    MidiSink* lines[MIDI_LINE_COUNT] = {};  // null: none
    std::string destination[MIDI_LINE_COUNT];  // each line's QUELP_SINK value as opened ("" : none)
    SinkReport report = nullptr;            // messages to the user; null: standard error
    void* report_ctx = nullptr;
    MidiObserver observer;
    // A destination was asked for that cannot be had at all (no JACK
    // server): the program ends before it plays rather than go on without it.
    bool unusable = false;
    // A recording goes to standard output (smf:- or log:-): nothing else
    // may write there.
    bool stdout_taken = false;
    // The host machine: sinks that write files or call into a library that
    // may block run on threads of their own, and the synth plays each
    // message at its machine time read from `clock` (set both before
    // configuring). Unset (the sim machine): every sink runs inline.
    bool threaded = false;
    SinkClock clock;
    // A seek (sinks_hold_notes): the notes of a stretch of machine time are
    // held back, its other messages sent at its start, and the times after
    // it moved back by its length, so the sinks hear the song from the
    // place sought without a gap. shift is all the time the seeks cut out.
    MachineTime shift = 0;
    // internal:
    bool holding = false;               // a seek happened: messages are looked at
    bool hold_open = false;             // notes are dropped until sinks_end_hold
    bool muted = false;                 // every message is dropped
    MachineTime hold_from = 0, hold_until = 0, shift_before = 0;
    // Per stream and channel: the notes sounding (a bit each) and the sustain pedal.
    uint8_t sounding[MIDI_STREAM_COUNT][16][16] = {};
    uint8_t sustain[MIDI_STREAM_COUNT][16] = {};
    MidiStreamSet streams;
    bool streams_ready = false;
    std::vector<std::unique_ptr<MidiSink>> owned;
};

// The environment variable that names the sink of `line` ("QUELP_SINK_SB16").
const char* sinks_line_variable(MidiLine line);
// A QUELP_GAIN value in dB, or fallback when it is empty or not a number
// from -60 to 40.
double sinks_gain_db(const std::string& value, double fallback);
// The QUELP_ variables of the process environment that the sinks read.
SinkEnv sinks_environment();
// Routes every line as `env` says, after finishing any earlier routing.
void sinks_configure(SinkRouter& r, const SinkEnv& env);
// sinks_configure with the process environment.
void sinks_configure_from_environment(SinkRouter& r);
// Adds an output for quelp-render on every line, by the file's extension:
// .mid (SMF recording), .log (byte log), .wav (the synth rendered in step
// with machine time); 0 = success, else a SINK_E_ code.
int sinks_add_output_file(SinkRouter& r, const char* path, const SinkEnv& env);
// Routes `line` to a sink the caller owns (null: none).
void sinks_route(SinkRouter& r, MidiLine line, MidiSink* sink);
// One byte of `line` at machine time `at`: what the router's MIDI tap does.
void sinks_put(SinkRouter& r, MidiLine line, uint8_t byte, MachineTime at);
// Ends every line: a message still in progress reaches its sink as bytes
// that form no message.
void sinks_end_lines(SinkRouter& r);
// The router as a MIDI tap: what the machine's interfaces hand their bytes
// to (bus_connect_midi, with sinks_router_line_connected for the serial
// line's CS input).
// A seek on the machine from machine time `from` to `until` (called where
// the lines' bytes come from, before any byte of the stretch): the notes
// sounding are silenced at once, note messages (on, off, key pressure) of
// [from, until) are dropped and its other messages (programs, controllers,
// exclusives, pitch bend) go out at `from`, in their order, so the sinks
// hold what the song has in force at `until`; from `until` on every message
// goes out (until - from) earlier. Output times are all earlier by `shift`.
// open: every note message is dropped, whatever its time, until
// sinks_end_hold (the real-time machine runs the stretch's periods late,
// and their times may fall past `until`).
void sinks_hold_notes(SinkRouter& r, MachineTime from, MachineTime until, bool open = false);
void sinks_end_hold(SinkRouter& r);
// While muted every message is dropped (a song started again for a seek
// back: its module resets and set-up files are not sent again).
void sinks_mute(SinkRouter& r, bool muted);

// Hands one whole message (an exclusive or a channel message with its
// status) straight to the sink of `line`, past the line's parser, so the
// running status the player's bytes rely on is left as it was. Called
// where the line's bytes come from (with the machine's CPU held).
void sinks_send_message(SinkRouter& r, MidiLine line, const uint8_t* bytes, uint32_t length, MachineTime at);
MidiTap sinks_tap(SinkRouter& r);
// The line goes to a sink other than none.
bool sinks_router_line_connected(const SinkRouter& r, MidiLine line);
// Ends every line and every sink at machine time `end` (files written,
// tails rendered) and routes every line to none; 0 = success, else the
// first SINK_E_ code.
int sinks_finish(SinkRouter& r, MachineTime end);
// Waits, at most timeout_us for each sink, until every message sent so far
// has left for its output: what a stop of the process must not hold back
// (the sound-off set before a suspend).
void sinks_settle(SinkRouter& r, int64_t timeout_us);

// The program's router.
SinkRouter& sinks_router();
// The program's router sends `line` to a sink other than none: the serial
// port's CS input reads active exactly then.
bool sinks_line_connected(MidiLine line);
