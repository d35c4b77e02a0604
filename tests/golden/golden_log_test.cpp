// The byte logs of whole songs rendered on the sim machine, compared byte for
// byte with logs kept beside this file: a guard that a change moving code
// around leaves every byte and every microsecond where it was.
//
// A log that should change is written anew only on purpose, with
// tests/golden/regenerate.sh; review its diff before committing it.
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "render_fixture.h"
#include "song_writer.h"

namespace {

const std::string golden_dir = QUELP_SOURCE_DIR "/tests/golden/";

// One rendering: the song, the machine's environment and the player options.
struct GoldenCase {
    const char* log;   // file name of the kept log
    const char* song;  // "minuet" or "recomposer"
    const char* env;   // QUELP_* variables, beside an otherwise empty environment
    const char* args;  // player options
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.log; }

const GoldenCase golden_cases[] = {
    {"minuet_smpu.log", "minuet", "", ""},
    {"minuet_mpu_sb16.log", "minuet", "QUELP_SMPU=off", ""},
    {"minuet_serial_f5.log", "minuet", "QUELP_SMPU=off QUELP_MPU=off QUELP_SB16=off", "-RS -F5"},
    {"recomposer_smpu.log", "recomposer", "", ""},
    {"recomposer_mpu_sb16_no_bank.log", "recomposer", "QUELP_SMPU=off", "-MPU -SB -B"},
    {"recomposer_clock8_serial.log", "recomposer", "QUELP_CLOCK=8 QUELP_SMPU=off QUELP_MPU=off QUELP_SB16=off",
     "-RS -RATE2"},
};

RcpEvent same_measure(uint16_t index) {
    uint16_t offset = static_cast<uint16_t>(44 + 4 * index);
    return rcp_event(0xFC, 0, static_cast<uint8_t>(offset & 0xFF), static_cast<uint8_t>(offset >> 8));
}

// A Recomposer song that goes through most of what the engine plays: bank
// and program changes, controls, pitch bend, a loop, a same-measure
// reference, tempo changes, a key-shifted track, a track on port B's
// channels, user, track and Roland exclusives, and a track whose channel is
// off. With rcp3, the same song in the Recomposer 3 form, which must play
// every byte at the same microsecond.
Bytes recomposer_song(bool rcp3 = false) {
    RcpTrackDef lead;
    lead.channel = 0;
    lead.comment = "LEAD";
    lead.events = {rcp_event(0xE2, 0, 48, 1),     rcp_event(0xEB, 0, 7, 100),   rcp_event(0xEB, 0, 10, 32),
                   rcp_event(0xF9),               rcp_note(60, 12, 10, 100),    rcp_note(64, 12, 10, 90),
                   rcp_event(0xF8, 3),            rcp_event(0xE7, 0, 150),      rcp_note(67, 24, 30, 110),
                   rcp_event(0xEE, 6, 0x00, 0x50), rcp_event(0xEE, 0, 0x00, 0x40), rcp_note(72, 48, 48, 80),
                   rcp_event(0xE7, 0, 80),        rcp_note(71, 24, 20, 70),     rcp_end()};
    RcpTrackDef bass;
    bass.channel = 1;
    bass.key_shift = 12;
    bass.comment = "BASS UP AN OCTAVE";
    bass.events = {rcp_event(0xEC, 0, 33),     rcp_note(36, 24, 20, 100), rcp_note(43, 24, 20, 100),
                   rcp_event(0xFD),            same_measure(1),           rcp_event(0xEA, 0, 40),
                   rcp_note(41, 24, 40, 100),  rcp_event(0xFD),           rcp_note(36, 48, 60, 100),
                   rcp_end()};
    RcpTrackDef port_b;
    port_b.channel = 0x10 | 2;
    port_b.comment = "PORT B";
    port_b.events = {rcp_event(0x90, 0, 0x20, 0x30),
                     rcp_event(0xDF, 0, 0x10, 0x42),
                     rcp_event(0xDD, 0, 0x40, 0x01),
                     rcp_event(0xDE, 2, 0x30, 0x05),
                     rcp_event(0x98, 0, 0x11, 0x22),
                     rcp_event(0xF7, 0, 0x41, 0x10),
                     rcp_event(0xF7, 0, 0x42, 0x12),
                     rcp_event(0xF7, 0, 0x83, 0x40),
                     rcp_event(0xF7, 0, 0x80, 0x81),
                     rcp_event(0xF7, 0, 0x84, 0xF7),
                     rcp_note(50, 24, 12, 64),
                     rcp_event(0xED, 0, 50, 30),
                     rcp_event(0xE6, 12, 4),
                     rcp_note(52, 24, 24, 64),
                     rcp_end()};
    RcpTrackDef off;
    off.channel = 0xFF;
    off.comment = "SILENT";
    off.events = {rcp_note(70, 24, 20, 100), rcp_event(0xEB, 0, 7, 1), rcp_note(71, 24, 20, 100), rcp_end()};
    RcpTrackDef drums;
    drums.channel = 9;
    drums.step_shift = 6;
    drums.comment = "DRUMS";
    drums.events = {rcp_event(0xF9), rcp_note(36, 12, 2, 127), rcp_note(42, 12, 2, 90), rcp_event(0xF8, 6), rcp_end()};
    RcpBuilder song;
    if (rcp3) song.rcp3();
    return song
        .title("GOLDEN RECOMPOSER SONG")
        .memo("A SONG BUILT BY THE TESTS")
        .timebase(48)
        .tempo(132)
        .beat(3, 4)
        .user_exclusive(0, {0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x00, 0x80, 0x81, 0x84, 0xF7})
        .track(lead)
        .track(bass)
        .track(port_b)
        .track(off)
        .track(drums)
        .bytes();
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class GoldenLogTest : public RenderTest, public ::testing::WithParamInterface<GoldenCase> {};

class GoldenRcp3Test : public RenderTest, public ::testing::WithParamInterface<GoldenCase> {};

// The golden Recomposer song written as a Recomposer 3 file (under a name
// that says nothing of its form) renders to the very log kept for it.
TEST_P(GoldenRcp3Test, TheSongInTheRecomposer3FormRendersTheKeptLog) {
    const GoldenCase& c = GetParam();
    ASSERT_TRUE(write_host_file(dir + "/GOLDEN3.RCP", recomposer_song(true)));
    RenderRun run = run_render(std::string("env -i PATH=/usr/bin:/bin ") + c.env,
                               std::string(c.args) + " GOLDEN3.RCP --out out.log --quiet");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string kept = read_text(golden_dir + c.log);
    ASSERT_FALSE(kept.empty());
    EXPECT_TRUE(read_text(dir + "/out.log") == kept) << c.log << " differs for the Recomposer 3 form";
}

TEST_P(GoldenLogTest, RenderedBytesMatchTheKeptLog) {
    const GoldenCase& c = GetParam();
    std::string song;
    if (std::string(c.song) == "minuet") {
        song = "MINUET.MID";
        ASSERT_TRUE(write_host_file(dir + "/" + song, [] {
            std::string bytes = read_text(QUELP_SOURCE_DIR "/examples/MINUET.MID");
            return Bytes(bytes.begin(), bytes.end());
        }()));
    } else {
        song = "GOLDEN.RCP";
        ASSERT_TRUE(write_host_file(dir + "/" + song, recomposer_song()));
    }
    RenderRun run = run_render(std::string("env -i PATH=/usr/bin:/bin ") + c.env,
                               std::string(c.args) + " " + song + " --out out.log --quiet");
    ASSERT_EQ(run.status, 0) << run.out;
    std::string rendered = read_text(dir + "/out.log");
    ASSERT_FALSE(rendered.empty());

    const std::string kept_path = golden_dir + c.log;
    if (const char* w = std::getenv("QUELP_WRITE_GOLDEN"); w && std::string(w) == "1") {
        std::ofstream(kept_path, std::ios::binary) << rendered;
        GTEST_SKIP() << "wrote " << kept_path;
    }
    std::string kept = read_text(kept_path);
    ASSERT_FALSE(kept.empty()) << kept_path << " is missing: run tests/golden/regenerate.sh";
    if (rendered == kept) return;
    // The first line that differs, so the failure says where the song went
    // another way.
    std::istringstream a(kept), b(rendered);
    std::string la, lb;
    int line = 1;
    while (std::getline(a, la) && std::getline(b, lb) && la == lb) ++line;
    FAIL() << c.log << " differs from line " << line << ":\n  kept:     " << la << "\n  rendered: " << lb;
}

INSTANTIATE_TEST_SUITE_P(Songs, GoldenLogTest, ::testing::ValuesIn(golden_cases),
                         [](const ::testing::TestParamInfo<GoldenCase>& param) {
                             // minuet_smpu.log: MinuetSmpu
                             std::string name;
                             bool upper = true;
                             for (const char* p = param.param.log; *p && *p != '.'; ++p) {
                                 if (*p == '_') {
                                     upper = true;
                                     continue;
                                 }
                                 name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
                                 upper = false;
                             }
                             return name;
                         });

// The .mid form and the program list are the same for both forms too.
class GoldenFormsTest : public RenderTest {};

TEST_F(GoldenFormsTest, BothFormsGiveTheSameMidiFileAndProgramList) {
    ASSERT_TRUE(write_host_file(dir + "/TWO.RCP", recomposer_song()));
    ASSERT_TRUE(write_host_file(dir + "/THREE.G36", recomposer_song(true)));
    for (const char* song : {"TWO.RCP", "THREE.G36"}) {
        RenderRun run = run_render("", std::string(song) + " --out " + song + ".mid --quiet");
        ASSERT_EQ(run.status, 0) << run.out;
    }
    const std::string two = read_text(dir + "/TWO.RCP.mid");
    ASSERT_FALSE(two.empty());
    EXPECT_TRUE(two == read_text(dir + "/THREE.G36.mid"));
    RenderRun programs2 = run_render("", "--programs TWO.RCP");
    RenderRun programs3 = run_render("", "--programs THREE.G36");
    ASSERT_EQ(programs2.status, 0) << programs2.out;
    EXPECT_NE(programs2.out.find("\"program\""), std::string::npos) << programs2.out;
    EXPECT_EQ(programs3.out, programs2.out);
}

INSTANTIATE_TEST_SUITE_P(Songs, GoldenRcp3Test, ::testing::ValuesIn(golden_cases + 3, golden_cases + 6),
                         [](const ::testing::TestParamInfo<GoldenCase>& param) {
                             return std::to_string(param.index);
                         });

}  // namespace
