// How long a song plays, found by playing it on the virtual-time machine
// with every line discarded: its length from the start of its timer to the
// end, and for a song that never ends by itself the part before it repeats
// and the length of one pass.
//
// A song loops forever when it repeats with -R, or when a Recomposer track
// that is still playing after every other track has ended sits in an
// outermost loop of count 0 (Recomposer's endless loop, which the player
// plays 256 times). An SMF song ends by itself unless -R repeats it.
#pragma once

#include <string>
#include <vector>

struct SongLength {
    int code = 0;               // the player's exit code of the measuring run
    bool started = false;       // the song's timer started
    bool ended = false;         // the song ended by itself within the limit
    double length_s = 0;        // start of the timer to its end (ended)
    bool loops_forever = false;
    double intro_s = 0;         // loops_forever: start to the first pass of the repeating part
    double pass_s = 0;          // loops_forever: one pass
    double start_s = 0;         // machine time of the timer's start (power-on = 0)
    // An SMF song: the shown tempo, beat and key once its first tick has
    // played (its events at tick 0 taken), as the play screen has them.
    bool start_known = false;
    uint8_t start_tempo = 0;
    uint8_t start_beat_numerator = 0;
    uint8_t start_beat_denominator = 0;
    int8_t start_key_sf = 0;
    uint8_t start_key_mi = 0;
};

// Plays words (player options, then the song) in a child process on a
// machine with every line discarded, up to limit_s seconds of machine time;
// with stop_when_known, only until the length or the loop is known. Returns
// false when the child could not be run.
bool render_measure_song(const std::vector<std::string>& words, double limit_s, bool stop_when_known,
                         SongLength* out);

// Machine time at which a render with no --seconds would end the song
// (its loops and fade, or its end; infinite when it never ends), before the
// render's cap holds it.
double render_default_end_s(const SongLength& l);

// The JSON members (without braces): "length_s": ..., "intro_s": ...,
// "pass_s": ..., "loops_forever": ..., "render_cut": (a render with no
// --seconds stops at its cap); null where a value is not known.
std::string render_length_json(const SongLength& l);
// The text lines: "Length: 1:23.456 (83.456 s)" and for a looping song the
// intro and pass.
std::string render_length_text(const SongLength& l);
