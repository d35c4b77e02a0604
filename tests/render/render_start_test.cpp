// quelp-render --start T: the output begins at T of the song. What is in
// force at T (programs, controllers, exclusives, pitch bend on every
// channel) is sent at the start, no note begun before T sounds, and every
// note from T on comes at the same time from T as in the render of the
// whole song (its tempo changes before T included).
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "render_fixture.h"
#include "song_writer.h"

namespace {

struct Logged {
    int64_t ns;
    std::string port;
    Bytes bytes;
};

std::vector<Logged> read_log(const std::string& path) {
    std::vector<Logged> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line.substr(0, line.find(';')));
        double us;
        std::string unit, port, token;
        s >> us >> unit >> port;
        Logged m{std::llround(us * 1000), port, {}};
        while (s >> token) {
            if (token.front() != '(') m.bytes.push_back(static_cast<uint8_t>(std::stoi(token, nullptr, 16)));
        }
        if (!m.bytes.empty()) out.push_back(m);
    }
    return out;
}

bool is_note_on(const Logged& m) { return m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] != 0; }
bool is_note(const Logged& m) {
    const uint8_t kind = m.bytes[0] & 0xF0;
    return kind == 0x80 || kind == 0x90 || kind == 0xA0;
}

// What a module holds after the messages: per port and channel the program,
// every controller and the pitch bend; per port the exclusives in order.
struct State {
    std::map<std::string, std::vector<int>> channel;  // port + channel: program, bend, then 128 controllers
    std::map<std::string, std::vector<Bytes>> exclusives;
    bool operator==(const State& o) const { return channel == o.channel && exclusives == o.exclusives; }
};

State state_of(const std::vector<Logged>& log, int64_t until_ns) {
    State s;
    for (const Logged& m : log) {
        if (m.ns > until_ns || is_note(m)) continue;
        if (m.bytes[0] == 0xF0) {
            s.exclusives[m.port].push_back(m.bytes);
            continue;
        }
        std::vector<int>& c = s.channel[m.port + " " + std::to_string(m.bytes[0] & 0x0F)];
        if (c.empty()) c.assign(130, -1);
        switch (m.bytes[0] & 0xF0) {
        case 0xC0: c[0] = m.bytes[1]; break;
        case 0xE0: c[1] = m.bytes[1] | m.bytes[2] << 7; break;
        case 0xB0: c[2 + m.bytes[1]] = m.bytes[2]; break;
        default: break;
        }
    }
    return s;
}

// Two channels with programs, controllers, the sustain pedal, pitch bend, a
// GS exclusive and two tempo changes before 3 s; a note every eighth, and a
// long note that starts before 3 s and sounds past it.
Bytes song() {
    std::vector<SmfItem> conductor = {delta(0), tempo(500000), delta(960), tempo(400000), delta(960), tempo(600000),
                                      delta(0), end_of_track()};
    std::vector<SmfItem> music = {delta(0),
                                  program(0, 5),
                                  delta(0),
                                  control(0, 7, 90),
                                  delta(0),
                                  program(1, 40),
                                  delta(240),
                                  sysex({0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x04, 0x0B, 0xF7}),
                                  delta(0),
                                  control(1, 10, 20),
                                  delta(0),
                                  note_on(1, 50, 100)};  // the long note
    for (int i = 0; i < 40; ++i) {
        music.push_back(delta(i == 0 ? 0 : 120));
        music.push_back(note_on(0, static_cast<uint8_t>(60 + i % 12), 90));
        music.push_back(delta(120));
        music.push_back(note_off(0, static_cast<uint8_t>(60 + i % 12)));
        if (i == 6) music.push_back(delta(0)), music.push_back(pitch_bend(0, 9000));
        if (i == 8) music.push_back(delta(0)), music.push_back(control(0, 64, 127));
        if (i == 10) music.push_back(delta(0)), music.push_back(control(0, 7, 70));
        if (i == 12) music.push_back(delta(0)), music.push_back(program(0, 12));
        if (i == 30) music.push_back(delta(0)), music.push_back(control(0, 7, 50));  // after 3 s
        if (i == 32) music.push_back(delta(0)), music.push_back(note_off(1, 50));
    }
    music.push_back(delta(0));
    music.push_back(end_of_track());
    return SmfBuilder().format(1).division(480).track(track_bytes(conductor)).track(track_bytes(music)).bytes();
}

class RenderStart : public RenderTest {};

TEST_F(RenderStart, TheOutputIsTheWholeRendersFromThatPlace) {
    ASSERT_TRUE(write_host_file(dir + "/SEEK.MID", song()));
    ASSERT_EQ(run_render("QUELP_SMPU=off", "-MPU SEEK.MID --quiet --out full.log").status, 0);
    for (const char* start : {"3", "0:03"}) {
        SCOPED_TRACE(start);
        ASSERT_EQ(run_render("QUELP_SMPU=off", std::string("-MPU SEEK.MID --quiet --start ") + start + " --out s.log").status,
                  0);
        const std::vector<Logged> full = read_log(dir + "/full.log"), from = read_log(dir + "/s.log");
        const int64_t skip = 3'000'000'000;
        // The song's start: what was in force at 3 s goes out there at once
        // (after the module resets, which come as in the whole render).
        int64_t origin = -1;
        for (const Logged& m : from) {
            if (m.bytes[0] != 0xF0) {
                origin = m.ns;
                break;
            }
        }
        ASSERT_GE(origin, 0);
        EXPECT_EQ(state_of(from, origin), state_of(full, origin + skip - 1));
        // Every note from 3 s on, at its time less 3 s; none from before.
        std::vector<Logged> want, got;
        for (const Logged& m : full) {
            if (is_note_on(m) && m.ns >= origin + skip) want.push_back({m.ns - skip, m.port, m.bytes});
        }
        for (const Logged& m : from) {
            if (is_note_on(m)) got.push_back(m);
        }
        ASSERT_FALSE(want.empty());
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].ns, want[i].ns) << i;
            EXPECT_EQ(got[i].bytes, want[i].bytes) << i;
        }
        // The controller set after 3 s comes at its own time too.
        EXPECT_EQ(state_of(from, from.back().ns), state_of(full, full.back().ns));
    }
}

TEST_F(RenderStart, ABadTimeIsTold) {
    ASSERT_TRUE(write_host_file(dir + "/SEEK.MID", song()));
    const RenderRun run = run_render("", "SEEK.MID --start 1:75 --out s.log");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("--start"), std::string::npos) << run.out;
}

// A start at or past the end of a song that ends by itself would render
// nothing: told, a usage failure, and no file left (with --seconds too).
TEST_F(RenderStart, AStartPastTheSongsEndIsTold) {
    ASSERT_TRUE(write_host_file(dir + "/SEEK.MID", song()));
    for (const char* extra : {"", " --seconds 5"}) {
        SCOPED_TRACE(extra);
        const RenderRun run = run_render("QUELP_SMPU=off", std::string("-MPU SEEK.MID --start 1:40 --out s.mid") + extra);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find("--start 1:40 is past the song's end (0:"), std::string::npos) << run.out;
        EXPECT_FALSE(std::filesystem::exists(dir + "/s.mid"));
    }
}

}  // namespace
