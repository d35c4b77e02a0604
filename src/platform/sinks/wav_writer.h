// Minimal RIFF WAVE writer: 16-bit PCM, interleaved, written as it comes;
// the header's sizes are filled in when the file is closed.
#pragma once

#include <cstdint>
#include <cstdio>

struct WavWriter {
    std::FILE* file = nullptr;
    uint32_t sample_rate = 44100;
    uint16_t channels = 2;
    uint64_t frames = 0;  // frames written so far
    bool failed = false;
};

// Starts a file at `path`; 0 = success, else SINK_E_OPEN.
int wav_open(WavWriter& w, const char* path, uint32_t sample_rate, uint16_t channels);
// Appends `frames` interleaved frames.
void wav_write(WavWriter& w, const int16_t* samples, uint64_t frames);
// Fills in the header and closes; 0 = success, else SINK_E_WRITE.
int wav_close(WavWriter& w);
