// SMF recording: a Standard MIDI File (format 1) of every byte the lines
// sent, at the times they sent them. Division 1000 ticks per quarter note at
// a tempo of 1000 us per quarter note makes one tick one microsecond of
// machine time. Track 1 holds the tempo; tracks 2 and 3 hold module 1 (port
// A) and module 2 (port B), each opened by the port prefix FF 21 01 00 / 01.
//
// Channel messages are written as they are (a message the line sent under
// running status uses the file's running status; where the track cannot
// carry it, a marker event says so), exclusives as F0 events. Everything
// else the lines carried (system common F1-F6, real-time F8-FF, the serial
// line's F5 module selects and bytes that form no message) goes into a
// sequencer-specific meta event, FF 7F len 7D 51 52 bytes...: 7D is the
// manufacturer ID for non-commercial use and "QR" marks raw line bytes.
// Standard readers take a meta event whatever it holds and players skip
// it; an F7 escape would carry the same bytes, but readers such as mido
// refuse one that holds status bytes, and players send it to the synth.
// The marker for running status is FF 7F 03 7D 51 53 ("QS"): the channel
// message after it went without its status byte.
//
// The tracks stream to disk as they grow: module 1's into the file itself
// (its length is filled in at the end) and module 2's into an unnamed
// temporary file; a file that cannot seek gets both from temporary files at
// the end. A write that fails is reported at once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "sinks/midi_streams.h"
#include "sinks/sink.h"
#include "sinks/sink_file.h"

constexpr uint16_t SMF_RECORD_DIVISION = 1000;  // ticks per quarter note
constexpr uint32_t SMF_RECORD_TEMPO_US = 1000;  // us per quarter note

// One module's track as it is written.
struct SmfTrackOut {
    std::FILE* to = nullptr;     // where the body goes (the file itself or a temporary file)
    bool own = false;            // `to` is a temporary file of the sink's
    std::vector<uint8_t> buffer;  // body bytes not yet written
    uint64_t length = 0;         // body bytes so far
    int64_t last_tick = 0;
    uint8_t running = 0;         // the status the track's running status holds (0: none)
    // Real-time bytes arrive inside the message they interrupt, before it is
    // complete: they wait here until a later message shows their place.
    struct Waiting {
        int64_t tick;
        uint8_t byte;
    };
    std::deque<Waiting> waiting;
};

class SmfSink : public MidiSink {
public:
    // Records into `file`, closed at finish; failures are told through watch.
    explicit SmfSink(std::FILE* file, SinkFileWatch watch = {});
    ~SmfSink() override;

    void take(const MidiMessage& message) override;
    int finish(MachineTime end) override;

private:
    void write_event(SmfTrackOut& t, int64_t tick, const MidiMessage& m);
    void write_raw(SmfTrackOut& t, int64_t tick, const uint8_t* bytes, uint32_t length);
    void drain(SmfTrackOut& t, int64_t up_to);
    void flush(SmfTrackOut& t);
    void put(const uint8_t* bytes, size_t n, std::FILE* to);

    std::FILE* file_;
    SinkFileWatch watch_;
    bool seekable_ = false;
    long track1_length_at_ = 0;  // offset of module 1's length field
    SmfTrackOut tracks_[2];
};

// One event of a recording as its reader gives it back.
struct SmfRecorded {
    int module;                  // 0 or 1
    int64_t us;                  // machine time in microseconds
    std::vector<uint8_t> bytes;  // as the line carried them
};

// Reads a file the SMF recording wrote: every recorded event of both module
// tracks in file order, with its bytes as they were sent; false when the
// file is not such a recording.
bool smf_recording_read(const std::vector<uint8_t>& file, std::vector<SmfRecorded>* out);
