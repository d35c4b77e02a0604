// The samples of the programs a song selects, loaded before they play. The
// live synth loads a preset's samples only when a part selects it, and it
// selects on the sound device's thread: loading there would stall the
// audio. So, when a song is about to play, `quelp-render --programs` lists
// the programs it selects (played on the virtual-time machine, far faster
// than the song); a thread of its own resolves each to the preset the
// synth picks for it, on a loader synth of its own that reads the samples
// from disk into FluidSynth's sample cache (shared by both synths), and pins
// the preset in the live synth, whose copy then comes from the cache. A
// pinned preset is never unloaded by a program change. A program the list
// missed still plays: its samples load when it is selected, on the device's
// thread.
#pragma once

#include <fluidsynth.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sinks/synth/synth_live.h"
#include "sinks/synth/synth_programs.h"

// Where a song's programs come from: the quelp-render program and the
// player options of the run (those that change how a song plays).
struct SynthPreloadAsk {
    std::string render;
    std::vector<std::string> options;
    std::string song;  // host path of the song file
};

// A preset pinned in the live synth.
struct SynthPin {
    int sfont_id = 0;  // the live synth's SoundFont id
    int bank = 0;
    int program = 0;
    unsigned song = 0;  // the last song list that selects it (0: the modules' reset presets)

    bool operator==(const SynthPin& o) const {
        return sfont_id == o.sfont_id && bank == o.bank && program == o.program;
    }
};

struct SynthPreload {
    SynthLive* live = nullptr;  // the synth to pin in, once live->ready
    std::mutex mutex;
    std::condition_variable wake;
    SynthPreloadAsk asked;  // the song to list next (song "": none)
    bool stopping = false;
    std::thread thread;
    // The thread's own (or the caller's, without a thread):
    std::string listed;                     // song whose programs were listed last
    unsigned songs = 0;                     // lists begun
    fluid_settings_t* loader_settings = nullptr;
    fluid_synth_t* loader = nullptr;        // resolves programs and reads their samples
    std::vector<int> loader_ids, live_ids;  // SoundFont ids of the same font in both
    std::vector<SynthPin> pins;
    int64_t longest_pin_ns = 0;  // the longest a pin held the live synth (its lock)
};

// A preloader for `live` (its loader synth loads the live synth's fonts);
// with_thread: a thread that lists and pins each song asked for.
std::unique_ptr<SynthPreload> synth_preload_start(SynthLive& live, bool with_thread);
// Asks for the programs of a song about to play (never waits; a song still
// being listed is given up for it; the song listed last is not listed again).
void synth_preload_song(SynthPreload& p, const SynthPreloadAsk& ask);
// Ends the thread and frees the loader synth; pins stay.
void synth_preload_stop(SynthPreload& p);

// Pins in the live synth the presets that `programs` select (and, the
// first time, the modules' reset presets), as song number `song`; the live
// synth must be ready. The number of presets newly pinned.
int synth_preload_pin(SynthPreload& p, const std::vector<SynthProgram>& programs, unsigned song);
// Unpins what no list since song number `song` selects (the reset presets stay).
void synth_preload_release(SynthPreload& p, unsigned song);
// Frees the loader synth (the live synth keeps what it pinned).
void synth_preload_drop_loader(SynthPreload& p);
