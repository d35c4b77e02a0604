// The progress line of quelp-render: songs done of all, seconds of music
// rendered, speed against real time and the time left, drawn over itself on
// a terminal; and the lines a batch's song sends its parent instead.
#pragma once

#include <string>
#include <vector>

struct RenderProgress {
    int total = 1;                     // songs in the run
    int done = 0;                      // songs finished (rendered or failed)
    std::vector<std::string> current;  // names of the songs being rendered
    double music_s = 0;                // seconds of music rendered, every song together
    double left_s = -1;                // seconds of music still to render; < 0: not known
    double started_s = 0;              // render_clock_s() at the start of the run
};

// Seconds of a steady clock.
double render_clock_s();
// The width of the terminal on standard error (80 when it does not say).
int render_terminal_width();
// The line for p at now_s on the clock, at most width - 2 columns: a bar, done
// of total, music seconds, speed, time left, then the current songs.
std::string render_progress_text(const RenderProgress& p, double now_s, int width);
// Draws text over the line on standard error; clear takes it away.
void render_progress_draw(const std::string& text);
void render_progress_clear();

// A batch's song tells its parent on fd: its planned length once
// ("L seconds"), then how far it is ("T seconds").
void render_progress_send(int fd, char what, double seconds);
