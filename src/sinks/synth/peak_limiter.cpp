#include "sinks/synth/peak_limiter.h"

#include <algorithm>
#include <cmath>

void peak_limiter_start(PeakLimiter& l, int sample_rate) {
    l = PeakLimiter{};
    l.window = std::max(1, sample_rate / 500);
    l.delay.assign(2 * static_cast<size_t>(l.window), 0.0f);
    l.box.assign(static_cast<size_t>(l.window), 1.0);
    l.box_sum = l.window;
    // Back to full gain with a time constant of 100 ms.
    l.release = 1 - std::exp(-1.0 / (0.1 * sample_rate));
}

bool peak_limiter_push(PeakLimiter& l, float in_left, float in_right, float* left, float* right, double* gain) {
    const double peak = std::max(std::fabs(in_left), std::fabs(in_right));
    l.peak_in = std::max(l.peak_in, peak);
    const double need = peak > LIMITER_CEILING ? LIMITER_CEILING / peak : 1.0;
    const uint64_t n = l.frames_in++;
    const auto w = static_cast<uint64_t>(l.window);
    while (!l.minima.empty() && l.minima.back().second >= need) l.minima.pop_back();
    l.minima.emplace_back(n, need);
    while (l.minima.front().first + w <= n) l.minima.pop_front();
    const double low = l.minima.front().second;
    double& slot = l.box[n % w];
    l.box_sum += low - slot;
    slot = low;
    // Every minimum in the box covers the frame leaving now, so their
    // average never asks more of it than it needs.
    const double average = std::min(1.0, l.box_sum / static_cast<double>(w));
    // The release approaches 1 without reaching it in floating point: within
    // a hair of it the gain is whole again, so quiet frames count as untouched.
    double released = l.envelope + (1 - l.envelope) * l.release;
    if (released > 1 - 1e-9) released = 1;
    l.envelope = std::min(average, released);
    float* slot_in = &l.delay[2 * (n % w)];
    slot_in[0] = in_left;
    slot_in[1] = in_right;
    if (n + 1 < w) return false;
    const float* oldest = &l.delay[2 * ((n + 1) % w)];
    *gain = l.envelope;
    *left = static_cast<float>(oldest[0] * l.envelope);
    *right = static_cast<float>(oldest[1] * l.envelope);
    return true;
}
