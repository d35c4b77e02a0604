// quelp-render SONG --out FILE, run as the built program: a multi-track SMF
// with tempo changes comes out whole, in file order within a tick, at the
// times the file gives, after the module resets and before the sound-off set.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "render_fixture.h"
#include "song_writer.h"

namespace {

struct LogMessage {
    double us;
    std::string line;
    Bytes bytes;  // a running-status message with its status
};

// One channel event of the song as the file gives it.
struct FileEvent {
    uint32_t tick;
    Bytes bytes;
};

class RenderPlayTest : public RenderTest {
protected:
    // The exit code of a run; the S-MPU answers at the MPU-PC98's ports, so
    // "-MPU" runs without it.
    int render(const std::string& args) { return run_render("QUELP_SMPU=off", args).status; }

    std::vector<LogMessage> read_log(const std::string& name) {
        std::vector<LogMessage> out;
        std::ifstream in(dir + "/" + name);
        std::string text;
        while (std::getline(in, text)) {
            std::istringstream s(text.substr(0, text.find(';')));
            LogMessage msg{};
            std::string unit, token;
            s >> msg.us >> unit >> msg.line;
            while (s >> token) {
                if (token.front() == '(') token = token.substr(1, 2);
                msg.bytes.push_back(static_cast<uint8_t>(std::stoi(token, nullptr, 16)));
            }
            out.push_back(msg);
        }
        return out;
    }

};

// Three tracks at division 480: tempo 120, 240 from beat 2, 60 from beat 4;
// two parts on channels 0 and 1 with notes that fall in the same ticks.
Bytes multi_track_song(std::vector<FileEvent>* events) {
    SmfBuilder b;
    b.format(1).division(480);
    b.track({delta(0), tempo(500'000), delta(960), tempo(250'000), delta(960), tempo(1'000'000), delta(960),
             end_of_track()});
    const uint8_t parts[2][4] = {{60, 64, 67, 72}, {48, 55, 52, 43}};
    const uint32_t starts[4] = {0, 480, 1'200, 2'400};
    for (int p = 0; p < 2; ++p) {
        std::vector<SmfItem> items;
        uint32_t now = 0;
        auto at = [&](uint32_t tick, const SmfItem& item) {
            items.push_back(delta(tick - now));
            items.push_back(item);
            now = tick;
        };
        at(0, program(static_cast<uint8_t>(p), static_cast<uint8_t>(p * 8)));
        for (int n = 0; n < 4; ++n) {
            at(starts[n], note_on(static_cast<uint8_t>(p), parts[p][n], 100));
            at(starts[n] + 240, note_off(static_cast<uint8_t>(p), parts[p][n]));
        }
        at(now + 10, control(static_cast<uint8_t>(p), 7, 90));
        items.push_back(delta(0));
        items.push_back(end_of_track());
        b.track(track_bytes(items));
    }
    // The expected order: by tick, then track, then file order (a stable sort).
    events->clear();
    for (int p = 0; p < 2; ++p) {
        events->push_back({0, {static_cast<uint8_t>(0xC0 | p), static_cast<uint8_t>(p * 8)}});
        for (int n = 0; n < 4; ++n) {
            events->push_back({starts[n], {static_cast<uint8_t>(0x90 | p), parts[p][n], 100}});
            events->push_back({starts[n] + 240, {static_cast<uint8_t>(0x80 | p), parts[p][n], 0}});
        }
        events->push_back({2'400 + 240 + 10, {static_cast<uint8_t>(0xB0 | p), 7, 90}});
    }
    std::stable_sort(events->begin(), events->end(),
                     [](const FileEvent& a, const FileEvent& x) { return a.tick < x.tick; });
    return b.bytes();
}

// Microseconds from tick 0 to a tick under the song's tempo map.
double file_time_us(uint32_t tick) {
    const uint32_t changes[3] = {0, 960, 1'920};
    const double us_per_tick[3] = {500'000.0 / 480, 250'000.0 / 480, 1'000'000.0 / 480};
    double us = 0;
    for (int i = 0; i < 3; ++i) {
        uint32_t end = i + 1 < 3 ? changes[i + 1] : UINT32_MAX;
        if (tick <= changes[i]) break;
        us += (std::min(tick, end) - changes[i]) * us_per_tick[i];
    }
    return us;
}

double tick_us_at(uint32_t tick) { return tick < 960 ? 1'041.7 : tick < 1'920 ? 520.8 : 2'083.3; }

bool is_reset(const Bytes& b) { return !b.empty() && b[0] == 0xF0; }

TEST_F(RenderPlayTest, MultiTrackSongComesOutWholeAtItsTimes) {
    std::vector<FileEvent> events;
    ASSERT_TRUE(write_host_file(dir + "/SONG.MID", multi_track_song(&events)));
    ASSERT_EQ(render("-MPU SONG.MID --out out.log"), 0);
    std::vector<LogMessage> log = read_log("out.log");

    // GM, MT-32 and GS resets, 100 ms apart, before anything else.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0].bytes, (Bytes{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
    EXPECT_EQ(log[1].bytes, (Bytes{0xF0, 0x41, 0x10, 0x16, 0x12, 0x7F, 0x00, 0x00, 0x00, 0x01, 0xF7}));
    EXPECT_EQ(log[2].bytes, (Bytes{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}));
    EXPECT_NEAR(log[1].us - log[0].us, 100'000, 1'000);
    EXPECT_NEAR(log[2].us - log[1].us, 100'000, 1'000);

    // Every channel event of the file, in order, each at its time from the
    // first to within one tick.
    ASSERT_GE(log.size(), 3 + events.size() + 64);
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "event " << i << " at tick " << events[i].tick);
        const LogMessage& got = log[3 + i];
        EXPECT_EQ(got.line, "MPU98");
        EXPECT_EQ(got.bytes, events[i].bytes);
        EXPECT_NEAR(got.us - log[3].us, file_time_us(events[i].tick), tick_us_at(events[i].tick));
    }

    // Then the sound-off set, and nothing more.
    const size_t off = 3 + events.size();
    ASSERT_EQ(log.size(), off + 64);
    for (int c = 0; c < 16; ++c) {
        const uint8_t controllers[4] = {0x40, 0x42, 0x7B, 0x78};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(log[off + c * 4 + k].bytes, (Bytes{static_cast<uint8_t>(0xB0 | c), controllers[k], 0}));
        }
    }
}

TEST_F(RenderPlayTest, NoResetsWithDashN) {
    std::vector<FileEvent> events;
    ASSERT_TRUE(write_host_file(dir + "/SONG.MID", multi_track_song(&events)));
    ASSERT_EQ(render("-MPU -N SONG.MID --out out.log"), 0);
    std::vector<LogMessage> log = read_log("out.log");
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const LogMessage& m) { return is_reset(m.bytes); }), 0);
    ASSERT_EQ(log.size(), events.size() + 64);
    EXPECT_EQ(log[0].bytes, events[0].bytes);
}

TEST_F(RenderPlayTest, OutputKindsAndFailures) {
    std::vector<FileEvent> events;
    ASSERT_TRUE(write_host_file(dir + "/SONG.MID", multi_track_song(&events)));
    EXPECT_EQ(render("SONG.MID --out out.mid"), 0);
    std::ifstream mid(dir + "/out.mid", std::ios::binary);
    char head[4] = {};
    mid.read(head, 4);
    EXPECT_EQ(std::string(head, 4), "MThd");

    EXPECT_EQ(render("NOSUCH.MID --out out.log"), 2);
    EXPECT_EQ(render("SONG.MID --out out.xyz"), 1);
    EXPECT_EQ(render("-BAD SONG.MID --out out.log"), 1);
    EXPECT_NE(render("SONG.MID"), 0);
}

TEST_F(RenderPlayTest, SecondsStopsASongThatRepeats) {
    std::vector<FileEvent> events;
    ASSERT_TRUE(write_host_file(dir + "/SONG.MID", multi_track_song(&events)));
    ASSERT_EQ(render("-R -MPU SONG.MID --seconds 12 --out out.log"), 0);
    std::vector<LogMessage> log = read_log("out.log");
    ASSERT_FALSE(log.empty());
    // A pass lasts about 3.5 s with its resets: four passes started, the
    // run ended at 12 s with the sound-off set.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const LogMessage& m) { return m.bytes.size() == 6 && m.bytes[0] == 0xF0; }),
              4);
    EXPECT_LT(log.back().us, 12'500'000);
    EXPECT_GT(log.back().us, 12'000'000);
}

}  // namespace
