// The virtual-time PC-98 of quelp-render: the sim machine with a progress
// line, the play screen kept for a picture, and a song clock that sees when
// each song's timer starts and stops and, for a Recomposer song, when each
// track comes round an endless loop.
#pragma once

#include <string>
#include <vector>

#include "sim/sim_machine.h"

class MidiSink;

constexpr int RENDER_MAX_TRACKS = 36;

// What the song clock saw, in machine time.
struct SongClock {
    std::vector<MachineTime> starts;  // the timer was unmasked (a song began)
    std::vector<MachineTime> ends;    // the timer was masked again (it ended or stopped)
    // Per track of the first song: ticks at which it met the end of an
    // endless (count 0) outermost loop, up to three times, and the tick at
    // which it ended (0: not yet).
    std::vector<MachineTime> loop_ends[RENDER_MAX_TRACKS];
    MachineTime track_end[RENDER_MAX_TRACKS] = {};
};

class RenderMachine : public SimMachine {
public:
    uint16_t key_bios(uint8_t function) override;
    void delay_ms(uint16_t ms) override;
    void after_port_access() override;

    // Writes the last snapshot of the screen back.
    void restore_screen();

    bool keep_screen = false;  // snapshot the screen every 100 ms
    // Called every quarter second of machine time with the time (null: not).
    void (*on_progress)(void* ctx, MachineTime at) = nullptr;
    void* progress_ctx = nullptr;
    bool watch_song = false;   // run the song clock
    // Called after every tick of the first song while watching; throwing
    // from it ends the run.
    void (*on_tick)(RenderMachine& m) = nullptr;
    SongClock clock;
    // > 0: when the first song's timer starts, this much of it is passed
    // over (sinks_hold_notes): the output begins there.
    MachineTime start_skip = 0;

    // internal:
    void observe_tick(MachineTime at);
    bool timer_masked = true;
    bool start_skipped = false;

private:
    void snapshot_screen();
    void extend_limit_after_escape();
    bool extended_ = false;
    MachineTime next_progress_ = 0;
    MachineTime next_snapshot_ = 0;
    std::vector<TextCell> saved_vram_;
    std::vector<uint8_t> saved_gfx_;
    DisplayPalette saved_palette_{};
    bool saved_gfx_on_ = false;
};

// Powers the machine on and installs it, set up from the environment as the
// quelp program's is (its MIDI lines left to the caller), and turns words
// into the DOS form the player sees.
void render_machine_setup(RenderMachine& m, std::vector<std::string>& words);
// Sends every MIDI line of the machine to sink, through the router's tap.
void render_machine_lines_to(RenderMachine& m, MidiSink* sink);

// Runs the player with words (player options, then the song) on the
// installed machine: the player's exit code, or 1 with stalled set when the
// run passed its time limit without ending. program is the DOS path of the
// program, for a run that shows the screen in QUELP.CFG's colours (null:
// no screen set-up).
int render_machine_run(RenderMachine& m, std::vector<std::string>& words, const char* program, bool* stalled);

// The console text the player wrote, as UTF-8 without CRs.
std::string render_transcript_utf8(const std::string& sjis);
