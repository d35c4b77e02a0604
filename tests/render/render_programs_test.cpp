// quelp-render --programs: the programs a song selects on the synth, as the
// player plays it (ports, resets and rhythm parts included), one JSON
// object a line.
#include <sstream>
#include <string>
#include <vector>

#include "render_fixture.h"
#include "sinks/midi_streams.h"
#include "sinks/synth/synth_programs.h"
#include "song_writer.h"

namespace {

// Port A: bank 8 program 24 on channel 1, then part 2 made a rhythm part
// and kit 25 chosen on it; port B: program 48 on channel 3, twice.
Bytes two_port_song() {
    const Bytes part2_drum = {0x41, 0x10, 0x42, 0x12, 0x40, 0x12, 0x15, 0x01, 0x18, 0xF7};
    return SmfBuilder()
        .format(1)
        .division(480)
        .track({delta(0), meta(0x21, {0}), delta(0), control(0, 0, 8), delta(0), program(0, 24), delta(10),
                sysex(part2_drum), delta(10), program(1, 25), delta(0), note_on(0, 60, 100), delta(480),
                note_off(0, 60), delta(0), end_of_track()})
        .track({delta(0), meta(0x21, {1}), delta(0), program(2, 48), delta(480), program(2, 48), delta(0),
                end_of_track()})
        .bytes();
}

std::vector<SynthProgram> programs_of(const std::string& out, std::string* end) {
    std::vector<SynthProgram> all;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("\"end\"") != std::string::npos) {
            *end = line;
            continue;
        }
        std::vector<SynthProgram> one;
        if (synth_programs_parse("{\"programs\": [" + line + "]}", one)) all.insert(all.end(), one.begin(), one.end());
    }
    return all;
}

TEST_F(RenderTest, ProgramsOfATwoPortSong) {
    ASSERT_TRUE(write_host_file(dir + "/TWO.MID", two_port_song()));
    RenderRun run = run_render("", "--programs TWO.MID");
    EXPECT_EQ(run.status, 0) << run.out;
    std::string end;
    std::vector<SynthProgram> got = programs_of(run.out, &end);
    EXPECT_EQ(end, "{\"end\": true, \"complete\": true}");
    struct Want {
        MidiStream stream;
        int channel;
        bool drum;
        int msb, program;
    };
    const Want want[] = {
        {MIDI_STREAM_SMPU_A, 0, false, 8, 24},
        {MIDI_STREAM_SMPU_B, 2, false, 0, 48},
        {MIDI_STREAM_SMPU_A, 1, true, 0, 0},
        {MIDI_STREAM_SMPU_A, 1, true, 0, 25},
    };
    ASSERT_EQ(got.size(), std::size(want)) << run.out;
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].stream, want[i].stream);
        EXPECT_EQ(got[i].module, midi_stream_module(want[i].stream));
        EXPECT_EQ(got[i].channel, want[i].channel);
        EXPECT_EQ(got[i].drum, want[i].drum);
        EXPECT_EQ(got[i].bank_msb, want[i].msb);
        EXPECT_EQ(got[i].program, want[i].program);
        EXPECT_GT(got[i].at, 0);
    }

    RenderRun missing = run_render("", "--programs NONE.MID");
    EXPECT_EQ(missing.status, 2) << missing.out;
    EXPECT_NE(missing.out.find("\"complete\": false"), std::string::npos) << missing.out;
    EXPECT_EQ(run_render("", "--programs").status, 1);
}

}  // namespace
