// The offline render loads every sample of the SoundFonts, as it always
// has: a song of programs, bank variations, a rhythm part and drum notes on
// both ports renders to the same samples as before the live synth loaded
// its samples on demand (a checksum, for this FluidSynth and these fonts;
// taken again when each module became a synth of its own, which moved
// samples by float rounding only: at most 1 in 16 bits on a 4-minute song).
#include <fluidsynth.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "audio_read.h"
#include "render_fixture.h"
#include "song_writer.h"

namespace {

Bytes programs_song() {
    const Bytes gs_reset = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
    const Bytes part2_drum = {0x41, 0x10, 0x42, 0x12, 0x40, 0x12, 0x15, 0x01, 0x18, 0xF7};
    std::vector<SmfItem> a = {delta(0), meta(0x21, {0}), delta(0), sysex(gs_reset), delta(240),
                              control(0, 0, 8), delta(0), program(0, 4), delta(0), program(2, 48),
                              delta(0), sysex(part2_drum), delta(0), program(1, 25)};
    for (int beat = 0; beat < 8; ++beat) {
        a.push_back(delta(0));
        a.push_back(note_on(9, beat % 2 ? 38 : 36, 110));
        a.push_back(delta(0));
        a.push_back(note_on(1, 42, 90));
        a.push_back(delta(0));
        a.push_back(note_on(beat % 3 ? 0 : 2, static_cast<uint8_t>(60 + beat * 2), 100));
        a.push_back(delta(240));
        a.push_back(note_off(beat % 3 ? 0 : 2, static_cast<uint8_t>(60 + beat * 2)));
    }
    a.push_back(delta(0));
    a.push_back(end_of_track());
    std::vector<SmfItem> b = {delta(0), meta(0x21, {1}), delta(240), program(3, 73), delta(0), note_on(3, 72, 100),
                              delta(1200), note_off(3, 72), delta(0), end_of_track()};
    return SmfBuilder().format(1).division(480).track(track_bytes(a)).track(track_bytes(b)).bytes();
}

uint64_t fnv1a(const std::vector<int>& samples) {
    uint64_t h = 1469598103934665603ull;
    for (int s : samples) {
        for (int i = 0; i < 4; ++i) {
            h ^= static_cast<uint8_t>(static_cast<uint32_t>(s) >> (8 * i));
            h *= 1099511628211ull;
        }
    }
    return h;
}

off_t file_size(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0 ? st.st_size : -1;
}

TEST_F(RenderTest, OfflineSamplesAsBefore) {
    if (std::strcmp(fluid_version_str(), "2.3.1") != 0 || file_size("/usr/share/sounds/sf2/FluidR3_GM.sf2") != 148398306 ||
        file_size("/usr/share/sounds/sf2/FluidR3_GS.sf2") != 3201926) {
        GTEST_SKIP() << "the checksum is of FluidSynth 2.3.1 with Debian's FluidR3 GM and GS fonts";
    }
    ASSERT_TRUE(write_host_file(dir + "/PROGRAMS.MID", programs_song()));
    RenderRun run = run_render("QUELP_SOUNDFONT=", "--quiet PROGRAMS.MID --out OUT.wav --sample 24");
    ASSERT_EQ(run.status, 0) << run.out;
    AudioRead audio = read_audio(dir + "/OUT.wav");
    ASSERT_GT(audio.frames, 44100 * 3);
    EXPECT_EQ(fnv1a(audio.samples), 4879859710187398849ull) << audio.frames << " frames";
}

}  // namespace
