// The audio file of an offline synth render, written through libsndfile:
// .wav (16-bit, 24-bit or float), .flac (16 or 24-bit) or .ogg (Vorbis).
// Samples come in as float and pass a look-ahead peak limiter (linked
// stereo, 2 ms), so no sample ever goes past the ceiling however loud the
// synth is set; a fade-out can end the file early.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct AudioFormat {
    std::string kind = "wav";  // wav, flac, ogg
    int sample_rate = 44100;
    std::string sample = "16";  // 16, 24, float
};

// Peak levels: 1.0 is full scale (0 dBFS).
struct AudioStats {
    double peak_in = 0;        // the largest sample the synth gave
    double peak_out = 0;       // the largest sample written
    uint64_t limited_frames = 0;  // frames the limiter turned down
    uint64_t frames = 0;       // frames written
};

// The limiter's ceiling: -0.3 dBFS (peak_limiter.h).
constexpr double AUDIO_CEILING = 0.96605087;

struct AudioFileState;

struct AudioFile {
    AudioFile();
    ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;
    std::unique_ptr<AudioFileState> s;
};

// The format is usable: kind and sample fit together (a message in why when not).
bool audio_format_valid(const AudioFormat& f, std::string* why);
// Creates the file; 0, or SINK_E_OPEN (the reason from libsndfile in why).
int audio_file_open(AudioFile& a, const char* path, const AudioFormat& f, std::string* why);
// Appends n frames of the two channels.
void audio_file_write(AudioFile& a, const float* left, const float* right, uint64_t n);
// Fades out from frame `from` to frame `to` (counted from the file's start)
// and ends the file there.
void audio_file_fade(AudioFile& a, uint64_t from, uint64_t to);
const AudioStats& audio_file_stats(const AudioFile& a);
// Writes what the limiter still holds and closes; 0, or SINK_E_WRITE.
int audio_file_close(AudioFile& a);
// The file is open.
bool audio_file_is_open(const AudioFile& a);
