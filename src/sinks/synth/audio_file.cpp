#include "sinks/synth/audio_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include "sinks/sink.h"

struct AudioFileState {
    SNDFILE* file = nullptr;
    bool failed = false;
    AudioStats stats;
    uint64_t frames_in = 0;
    // Limiter: the frames of the look-ahead, the gains each needs, their
    // running minimum (a deque of (frame, gain) rising from the front) and
    // the box average of those minima.
    int window = 1;
    std::vector<float> delay;           // window frames, interleaved
    std::deque<std::pair<uint64_t, double>> minima;
    std::vector<double> box;            // the last window minima
    double box_sum = 0;
    double envelope = 1;
    double release = 0;                 // share of the way back to 1 per frame
    // Fade.
    uint64_t fade_from = UINT64_MAX;
    uint64_t fade_to = UINT64_MAX;
    uint64_t frames_out = 0;
    std::vector<float> out;             // interleaved, one block
    int bits = 0;                       // 16, 24, or 0 for float samples
    std::vector<short> shorts;
    std::vector<int> ints;
};

AudioFile::AudioFile() : s(std::make_unique<AudioFileState>()) {}
AudioFile::~AudioFile() {
    if (s->file) sf_close(s->file);
}

namespace {

int sf_format(const AudioFormat& f) {
    if (f.kind == "flac") return SF_FORMAT_FLAC | (f.sample == "24" ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
    if (f.kind == "ogg") return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    const int sub = f.sample == "24" ? SF_FORMAT_PCM_24 : f.sample == "float" ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16;
    return SF_FORMAT_WAV | sub;
}

// Whole samples are rounded here (to nearest), so silence stays exactly 0
// and full scale is +-(2^(bits-1) - 1).
void flush_out(AudioFileState& s) {
    if (s.out.empty()) return;
    const auto frames = static_cast<sf_count_t>(s.out.size() / 2);
    sf_count_t written = 0;
    if (s.bits == 16) {
        s.shorts.resize(s.out.size());
        for (size_t i = 0; i < s.out.size(); ++i) s.shorts[i] = static_cast<short>(std::lrint(s.out[i] * 32767.0));
        written = sf_writef_short(s.file, s.shorts.data(), frames);
    } else if (s.bits == 24) {
        s.ints.resize(s.out.size());
        for (size_t i = 0; i < s.out.size(); ++i) s.ints[i] = static_cast<int>(std::lrint(s.out[i] * 8388607.0)) * 256;
        written = sf_writef_int(s.file, s.ints.data(), frames);
    } else {
        written = sf_writef_float(s.file, s.out.data(), frames);
    }
    if (written != frames) s.failed = true;
    s.out.clear();
}

// One frame leaves the limiter with its gain: faded, counted, written.
void emit(AudioFileState& s, float left, float right, double gain) {
    if (s.frames_out >= s.fade_to) return;
    double fade = 1;
    if (s.frames_out >= s.fade_from) {
        const double t = static_cast<double>(s.frames_out - s.fade_from) / static_cast<double>(s.fade_to - s.fade_from);
        fade = 0.5 * (1 + std::cos(M_PI * t));
    }
    const auto l = static_cast<float>(left * gain * fade);
    const auto r = static_cast<float>(right * gain * fade);
    s.stats.peak_out = std::max({s.stats.peak_out, static_cast<double>(std::fabs(l)), static_cast<double>(std::fabs(r))});
    if (gain < 1) ++s.stats.limited_frames;
    s.out.push_back(l);
    s.out.push_back(r);
    ++s.frames_out;
    ++s.stats.frames;
    if (s.out.size() >= 8192) flush_out(s);
}

// Takes one frame in; the frame `window - 1` before it comes out.
void limit(AudioFileState& s, float left, float right) {
    const double peak = std::max(std::fabs(left), std::fabs(right));
    s.stats.peak_in = std::max(s.stats.peak_in, peak);
    const double need = peak > AUDIO_CEILING ? AUDIO_CEILING / peak : 1.0;
    const uint64_t n = s.frames_in++;
    const auto w = static_cast<uint64_t>(s.window);
    while (!s.minima.empty() && s.minima.back().second >= need) s.minima.pop_back();
    s.minima.emplace_back(n, need);
    while (s.minima.front().first + w <= n) s.minima.pop_front();
    const double low = s.minima.front().second;
    double& slot = s.box[n % w];
    s.box_sum += low - slot;
    slot = low;
    // Every minimum in the box covers the frame leaving now, so their
    // average never asks more of it than it needs.
    const double average = std::min(1.0, s.box_sum / static_cast<double>(w));
    // The release approaches 1 without reaching it in floating point: within
    // a hair of it the gain is whole again, so quiet frames count as untouched.
    double released = s.envelope + (1 - s.envelope) * s.release;
    if (released > 1 - 1e-9) released = 1;
    s.envelope = std::min(average, released);
    float* slot_in = &s.delay[2 * (n % w)];
    slot_in[0] = left;
    slot_in[1] = right;
    if (n + 1 < w) return;
    const float* oldest = &s.delay[2 * ((n + 1) % w)];
    emit(s, oldest[0], oldest[1], s.envelope);
}

}  // namespace

bool audio_format_valid(const AudioFormat& f, std::string* why) {
    if (f.kind == "flac" && f.sample == "float") {
        *why = ".flac holds 16 or 24-bit samples, not float";
        return false;
    }
    SF_INFO info{};
    info.samplerate = f.sample_rate;
    info.channels = 2;
    info.format = sf_format(f);
    if (!sf_format_check(&info)) {
        *why = "libsndfile cannot write " + f.kind + " at " + std::to_string(f.sample_rate) + " Hz";
        return false;
    }
    return true;
}

int audio_file_open(AudioFile& a, const char* path, const AudioFormat& f, std::string* why) {
    AudioFileState& s = *a.s;
    SF_INFO info{};
    info.samplerate = f.sample_rate;
    info.channels = 2;
    info.format = sf_format(f);
    s.file = sf_open(path, SFM_WRITE, &info);
    if (!s.file) {
        if (why) *why = sf_strerror(nullptr);
        return SINK_E_OPEN;
    }
    s.bits = f.kind == "ogg" || f.sample == "float" ? 0 : f.sample == "24" ? 24 : 16;
    s.window = std::max(1, f.sample_rate / 500);
    s.delay.assign(2 * static_cast<size_t>(s.window), 0.0f);
    s.box.assign(static_cast<size_t>(s.window), 1.0);
    s.box_sum = s.window;
    // Back to full gain with a time constant of 100 ms.
    s.release = 1 - std::exp(-1.0 / (0.1 * f.sample_rate));
    return 0;
}

void audio_file_write(AudioFile& a, const float* left, const float* right, uint64_t n) {
    AudioFileState& s = *a.s;
    if (!s.file) return;
    for (uint64_t i = 0; i < n; ++i) limit(s, left[i], right[i]);
}

void audio_file_fade(AudioFile& a, uint64_t from, uint64_t to) {
    a.s->fade_from = from;
    a.s->fade_to = std::max(from + 1, to);
}

const AudioStats& audio_file_stats(const AudioFile& a) { return a.s->stats; }

bool audio_file_is_open(const AudioFile& a) { return a.s->file != nullptr; }

int audio_file_close(AudioFile& a) {
    AudioFileState& s = *a.s;
    if (!s.file) return SINK_E_WRITE;
    // The frames still in the look-ahead leave behind silence.
    for (int i = 1; i < s.window; ++i) limit(s, 0, 0);
    flush_out(s);
    const bool bad = s.failed || sf_close(s.file) != 0;
    s.file = nullptr;
    return bad ? SINK_E_WRITE : 0;
}
