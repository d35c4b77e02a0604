// Where the MIDI of the emulated lines goes on the host: the built-in synth,
// an ALSA port, an SMF recording, a byte log, a capture for tests, or
// nowhere. The router parses each line's bytes once; every sink takes the
// whole messages of the lines it is routed from, in the order and with the
// machine times they left the interface.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/midi_tap.h"
#include "common/time.h"
#include "sinks/midi_parser.h"

class MidiSink {
public:
    MidiSink() = default;
    virtual ~MidiSink() = default;
    MidiSink(const MidiSink&) = delete;
    MidiSink& operator=(const MidiSink&) = delete;

    // One message of a line routed here; message.bytes lives only for the call.
    virtual void take(const MidiMessage& message) = 0;
    // Ends the output at machine time `end` (renders what remains, writes the
    // file); 0 = success, else a SINK_E_ code. Called once.
    virtual int finish(MachineTime end) {
        (void)end;
        return 0;
    }
    // Waits, at most timeout_us, until every message taken so far has been
    // handed to the output (a sink on a thread of its own); inline sinks
    // have nothing to wait for.
    virtual void settle(int64_t timeout_us) { (void)timeout_us; }
};

// Machine time now, readable on any thread (the host machine's clock).
struct SinkClock {
    MachineTime (*now)(void* ctx) = nullptr;
    void* ctx = nullptr;
};

// Results of the sinks.
constexpr int SINK_E_OPEN = 1;       // the output file could not be created
constexpr int SINK_E_WRITE = 2;      // writing the output file failed
constexpr int SINK_E_SOUNDFONT = 3;  // no SoundFont could be loaded
constexpr int SINK_E_EXTENSION = 4;  // output file name has no known extension
constexpr int SINK_E_SYNTH = 5;      // the synth could not be created

// Closes the output file of a file sink and sets file to null: SINK_E_WRITE
// when it was never opened, when write_failed, when its error flag is set or
// when the close fails, else 0.
int sink_close_file(std::FILE*& file, bool write_failed);

// Discards every message.
class NullSink : public MidiSink {
public:
    void take(const MidiMessage&) override {}
};
