// An audio file as the tests look at it: read whole through libsndfile.
#pragma once

#include <sndfile.h>

#include <string>
#include <vector>

struct AudioRead {
    int64_t frames = 0;
    int rate = 0;
    int format = 0;
    std::vector<int> samples;  // interleaved stereo, full scale 2^31
};

// The file at path; frames 0 when it cannot be read.
inline AudioRead read_audio(const std::string& path) {
    AudioRead a;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return a;
    a.frames = info.frames;
    a.rate = info.samplerate;
    a.format = info.format;
    a.samples.resize(static_cast<size_t>(info.frames * info.channels));
    sf_readf_int(f, a.samples.data(), info.frames);
    sf_close(f);
    return a;
}
