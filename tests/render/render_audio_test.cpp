// Audio renders: a dense 18-track GS song on both ports at the default gain
// has no clipped sample and needs no limiting; a gain that would clip is
// held by the limiter with a warning; FLAC and Ogg decode to the length of
// the WAV; the sample rate and sample kinds are those asked for.
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio_read.h"
#include "render_fixture.h"
#include "song_writer.h"

namespace {

// 18 tracks, 9 on each port (channel bytes 0-8 and 16-24), each part with
// its own sound at the GS default volume, full expression, two-note chords
// on every eighth at velocity 100 for 8 bars of 120 bpm: every part
// sounding at once, as the loudest passage of a full GS arrangement.
Bytes dense_gs_song() {
    RcpBuilder b;
    b.timebase(48).tempo(120);
    const uint8_t programs[9] = {48, 61, 16, 80, 0, 33, 25, 52, 56};
    for (int t = 0; t < 18; ++t) {
        const int part = t % 9;
        RcpTrackDef def;
        def.channel = static_cast<uint8_t>((t < 9 ? 0 : 16) + part);
        def.events = {rcp_event(0xEC, 0, programs[part]), rcp_event(0xEB, 0, 7, 100), rcp_event(0xEB, 0, 11, 127),
                      rcp_event(0xF9)};
        const uint8_t root = static_cast<uint8_t>(36 + part * 5);
        for (int step = 0; step < 8; ++step) {
            const auto key = static_cast<uint8_t>(root + (step % 4) * 2);
            def.events.push_back(rcp_note(key, 0, 20, 100));
            def.events.push_back(rcp_note(static_cast<uint8_t>(key + 7), 24, 20, 100));
        }
        def.events.push_back(rcp_event(0xF8, 8));
        def.events.push_back(rcp_end());
        b.track(def);
    }
    return b.bytes();
}

using Audio = AudioRead;

// Samples at a 16-bit file's full scale (+32767 or -32768 and beyond).
int64_t clipped(const Audio& a) {
    int64_t n = 0;
    for (int s : a.samples) n += (s >= 32767 * 65536 || s <= -32768 * 65536) ? 1 : 0;
    return n;
}

int peak16(const Audio& a) {
    int p = 0;
    for (int s : a.samples) p = std::max(p, std::abs(s / 65536));
    return p;
}

class RenderAudioTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        ASSERT_TRUE(write_host_file(dir + "/DENSE.RCP", dense_gs_song()));
    }
};

TEST_F(RenderAudioTest, DefaultGainLeavesADenseSongUnclipped) {
    RenderRun r = run_render("", "DENSE.RCP --out dense.wav");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
    Audio a = read_audio(dir + "/dense.wav");
    ASSERT_GT(a.frames, 44100 * 10);
    EXPECT_EQ(clipped(a), 0);
    // Loud, but within the limiter's ceiling of -0.3 dBFS.
    EXPECT_GT(peak16(a), 32767 / 8);
    EXPECT_LT(peak16(a), 31656);
}

TEST_F(RenderAudioTest, LimiterHoldsAGainThatWouldClip) {
    RenderRun r = run_render("", "DENSE.RCP --gain 18 --out loud.wav");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("warning: at --gain 18.0 the synth peaked at +"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--gain -1."), std::string::npos) << "the gain that would not need the limiter: " << r.out;
    Audio a = read_audio(dir + "/loud.wav");
    EXPECT_EQ(clipped(a), 0);
    EXPECT_LE(peak16(a), 31656);  // -0.3 dBFS
    EXPECT_GT(peak16(a), 30000);
    // QUELP_GAIN is the same setting; --gain wins over it.
    RenderRun quiet = run_render("QUELP_GAIN=18", "DENSE.RCP --gain -12 --quiet --out quiet.wav");
    EXPECT_EQ(quiet.out.find("warning"), std::string::npos) << quiet.out;
    EXPECT_LT(peak16(read_audio(dir + "/quiet.wav")), peak16(a) / 2);
    EXPECT_EQ(run_render("QUELP_GAIN=loud", "DENSE.RCP --out bad.wav").status, 1);
}

TEST_F(RenderAudioTest, FormatsDecodeToTheSameLength) {
    ASSERT_EQ(run_render("", "DENSE.RCP --quiet --out dense.wav").status, 0);
    const Audio wav = read_audio(dir + "/dense.wav");
    struct Case {
        const char* out;
        const char* options;
        int format;
        int rate;
    } cases[] = {
        {"dense.flac", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100},
        {"dense.ogg", "", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100},
        {"d24.wav", "--sample 24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100},
        {"dfloat.wav", "--sample float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100},
        {"d48.wav", "--rate 48000", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        ASSERT_EQ(run_render("", std::string("DENSE.RCP --quiet ") + c.options + " --out " + c.out).status, 0);
        const Audio a = read_audio(dir + "/" + c.out);
        EXPECT_EQ(a.format, c.format);
        EXPECT_EQ(a.rate, c.rate);
        EXPECT_NEAR(static_cast<double>(a.frames), static_cast<double>(wav.frames) * c.rate / 44100, 1);
    }
    // The lossless ones hold the same sound.
    EXPECT_EQ(read_audio(dir + "/dense.flac").samples, wav.samples);
}

}  // namespace

namespace {

// Each module renders on a thread of its own and FluidSynth spreads its
// voices over more: the file is the same for any number of threads.
TEST_F(RenderAudioTest, TheFileIsTheSameForAnyThreadCount) {
    std::string first;
    for (const char* threads : {"1", "2", "5"}) {
        SCOPED_TRACE(threads);
        const std::string out = std::string("t") + threads + ".wav";
        ASSERT_EQ(run_render("", std::string("DENSE.RCP --quiet --seconds 6 --threads ") + threads + " --out " + out).status, 0);
        std::ifstream f(dir + "/" + out, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        ASSERT_GT(bytes.size(), 44100u * 4 * 6);
        if (first.empty()) first = bytes;
        EXPECT_TRUE(bytes == first);
    }
}

}  // namespace
