// The audio file's limiter: a burst past full scale is held under the
// ceiling, and once the burst has passed the gain is whole again, so the
// quiet frames after it are written as they came and not counted as turned
// down.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio_read.h"
#include "sinks/synth/audio_file.h"
#include "temp_folder.h"

TEST(AudioFileTest, LimiterLetsGoAfterABurst) {
    TempFolder temp;
    const std::string path = temp.path + "/burst.wav";
    AudioFile a;
    ASSERT_EQ(audio_file_open(a, path.c_str(), AudioFormat{}, nullptr), 0);
    // 0.1 s at twice full scale, then 10 s at a quarter of it.
    const int rate = 44100;
    std::vector<float> loud(rate / 10, 2.0f), quiet(rate * 10, 0.25f);
    audio_file_write(a, loud.data(), loud.data(), loud.size());
    audio_file_write(a, quiet.data(), quiet.data(), quiet.size());
    ASSERT_EQ(audio_file_close(a), 0);

    const AudioStats& s = audio_file_stats(a);
    EXPECT_LE(s.peak_out, AUDIO_CEILING);
    // The burst and the release after it (100 ms time constant), not the
    // ten quiet seconds.
    EXPECT_GT(s.limited_frames, loud.size());
    EXPECT_LT(s.limited_frames, static_cast<uint64_t>(rate * 3));
    AudioRead r = read_audio(path);
    ASSERT_EQ(r.frames, static_cast<int64_t>(loud.size() + quiet.size()));
    const int quarter = static_cast<int>(std::lrint(0.25 * 32767)) * 65536;
    EXPECT_EQ(r.samples[r.samples.size() - 2], quarter);
}
