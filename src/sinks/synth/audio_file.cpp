#include "sinks/synth/audio_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include "sinks/sink.h"
#include "sinks/synth/peak_limiter.h"

struct AudioFileState {
    SNDFILE* file = nullptr;
    bool failed = false;
    AudioStats stats;
    uint64_t frames_in = 0;
    PeakLimiter limiter;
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
    const auto l = static_cast<float>(left * fade);
    const auto r = static_cast<float>(right * fade);
    s.stats.peak_out = std::max({s.stats.peak_out, static_cast<double>(std::fabs(l)), static_cast<double>(std::fabs(r))});
    if (gain < 1) ++s.stats.limited_frames;
    s.out.push_back(l);
    s.out.push_back(r);
    ++s.frames_out;
    ++s.stats.frames;
    if (s.out.size() >= 8192) flush_out(s);
}

// Takes one frame in; the frame the limiter's window holds back comes out.
void limit(AudioFileState& s, float left, float right) {
    float l = 0, r = 0;
    double gain = 1;
    if (peak_limiter_push(s.limiter, left, right, &l, &r, &gain)) emit(s, l, r, gain);
    s.stats.peak_in = s.limiter.peak_in;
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
    peak_limiter_start(s.limiter, f.sample_rate);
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
    for (int i = 1; i < s.limiter.window; ++i) limit(s, 0, 0);
    flush_out(s);
    const bool bad = s.failed || sf_close(s.file) != 0;
    s.file = nullptr;
    return bad ? SINK_E_WRITE : 0;
}
