// A look-ahead peak limiter (linked stereo, 2 ms): each frame leaves a
// window later, turned down just enough that no sample passes the ceiling
// however loud the frames that come in, and back to full gain with a
// 100 ms release. The offline render's audio file and the live synth both
// pass their frames through one.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

// The ceiling: -0.3 dBFS.
constexpr double LIMITER_CEILING = 0.96605087;

struct PeakLimiter {
    int window = 1;                     // frames of look-ahead
    double release = 0;                 // share of the way back to 1 per frame
    // internal: the frames of the look-ahead, the gains each needs, their
    // running minimum (a deque of (frame, gain) rising from the front) and
    // the box average of those minima.
    std::vector<float> delay;           // window frames, interleaved
    std::deque<std::pair<uint64_t, double>> minima;
    std::vector<double> box;            // the last window minima
    double box_sum = 0;
    double envelope = 1;
    uint64_t frames_in = 0;
    double peak_in = 0;                 // the largest sample that came in
};

// Sets the limiter up for frames at sample_rate Hz, holding silence.
void peak_limiter_start(PeakLimiter& l, int sample_rate);
// Takes one frame in. True when a frame comes out (every call once the
// window is full): the one window - 1 frames before, and the gain it gets
// (1: untouched) in *left, *right (the gain applied) and *gain.
bool peak_limiter_push(PeakLimiter& l, float in_left, float in_right, float* left, float* right, double* gain);
