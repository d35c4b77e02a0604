// The one way a program opens a sink: a request (which destination, with
// what options) becomes a sink, or the reason it could not. The live
// program's router and quelp-render's output both open theirs here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sinks/sink.h"
#include "sinks/sink_file.h"
#include "sinks/sink_queue.h"
#include "sinks/synth/sink_synth.h"

struct SinkRequest {
    // synth | alsa:PORT | jack | jack:PORT | smf:FILE | log:FILE (FILE "-": standard output)
    std::string destination;
    SynthOptions synth;            // synth: its options (audio_path set: rendered into that file)
    SinkReport report = nullptr;   // smf, log, jack: whom their troubles are told (null: standard error)
    void* report_ctx = nullptr;
    std::string file_name;         // smf, log: the file as the user named it (empty: FILE)
    std::vector<MidiLine> lines;   // jack: the lines it carries
    SinkClock clock;               // jack, and a queue's hold: machine time now
};

struct SinkOpened {
    std::unique_ptr<MidiSink> sink;  // null: not opened
    SynthSink* synth = nullptr;      // the sink, when it is the synth
    int code = 0;                    // 0, or the SINK_E_ code (a synth without SoundFont is still a sink)
    std::string why;                 // not opened: the reason, for the user
    bool unusable = false;           // jack: a destination that ends the program
    bool takes_stdout = false;       // smf:- or log:-: it writes to standard output
    // On a machine whose sinks run on threads of their own: whether this one
    // needs one (the synth and JACK take each message without waiting), and
    // how its queue wakes.
    bool wants_thread = false;
    QueueWake wake;
};

// Opens the request's destination.
SinkOpened sink_open(const SinkRequest& request);
