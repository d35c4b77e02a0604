// SMF recording: a Standard MIDI File (format 1) of every byte the lines
// sent, at the times they sent them. Division 1000 ticks per quarter note at
// a tempo of 1000 us per quarter note makes one tick one microsecond of
// machine time. Track 1 holds the tempo; tracks 2 and 3 hold module 1 (port
// A) and module 2 (port B), each opened by the port prefix FF 21 01 00 / 01.
// Channel messages are written with their status (no running status),
// exclusives as F0 events; real-time, system common and the bytes that form
// no message as F7 escapes, so no byte the lines carried is lost.
#pragma once

#include <cstdio>
#include <vector>

#include "platform/sinks/midi_streams.h"
#include "platform/sinks/sink.h"

constexpr uint16_t SMF_RECORD_DIVISION = 1000;      // ticks per quarter note
constexpr uint32_t SMF_RECORD_TEMPO_US = 1000;      // us per quarter note

struct SmfRecordEvent {
    int64_t tick;       // machine time in microseconds
    uint8_t prefix;     // 0: bytes as they are; 0xF0: exclusive; 0xF7: escape
    uint32_t offset;    // into SmfRecording::data
    uint32_t length;
};

struct SmfRecording {
    std::vector<SmfRecordEvent> events[2];  // per module, in arrival order
    std::vector<uint8_t> data;
};

// Adds one parsed message to the recording.
void smf_record_message(SmfRecording& r, const MidiMessage& message);
// The file for the recording, its tracks ending at tick end_tick or at their last event.
std::vector<uint8_t> smf_record_file(const SmfRecording& r, int64_t end_tick);

class SmfSink : public MidiSink {
public:
    // Records into `file`, written and closed at finish.
    explicit SmfSink(std::FILE* file);
    ~SmfSink() override;

    void take(const MidiMessage& message) override;
    int finish(MachineTime end) override;

private:
    std::FILE* file_;
    SmfRecording recording_;
};
