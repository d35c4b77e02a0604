// --seconds ends a render whatever the handlers wait for: a song denser than
// the serial line carries (-RS, -F5), and a song whose timer count comes out
// as 1 (division 2, a tempo of 1 us), end at the limit with the sound-off.
#include <fstream>
#include <string>

#include "render_fixture.h"
#include "song_writer.h"

namespace {

// About 1,900 messages a second on 16 channels for 30 s.
Bytes flood_song() {
    std::vector<SmfItem> items = {delta(0), tempo(500'000)};
    for (uint32_t tick = 0; tick < 30 * 960; ++tick) {
        const auto ch = static_cast<uint8_t>(tick % 16);
        items.push_back(delta(tick == 0 ? 0 : 1));
        items.push_back(note_on(ch, static_cast<uint8_t>(40 + tick % 40), 100));
        items.push_back(delta(0));
        items.push_back(note_off(static_cast<uint8_t>((tick + 15) % 16), static_cast<uint8_t>(40 + (tick + 39) % 40)));
    }
    items.push_back(delta(0));
    items.push_back(end_of_track());
    return SmfBuilder().format(0).division(480).track(track_bytes(items)).bytes();
}

// Half a microsecond a tick, a note every 20 ms for 4 s: the timer's count
// comes out as 1, and each interrupt steps a hundred ticks.
Bytes count_one_song() {
    std::vector<SmfItem> items = {delta(0), tempo(1)};
    for (int n = 0; n < 200; ++n) {
        items.push_back(delta(n == 0 ? 0 : 40'000));
        items.push_back(note_on(0, 60, 100));
        items.push_back(delta(10));
        items.push_back(note_off(0, 60));
    }
    items.push_back(delta(0));
    items.push_back(end_of_track());
    return SmfBuilder().format(0).division(2).track(track_bytes(items)).bytes();
}

// Microseconds of the last line of a byte log.
double last_us(const std::string& path) {
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line)) last = line;
    return last.empty() ? -1 : std::stod(last);
}

class RenderLimitTest : public RenderTest {};

TEST_F(RenderLimitTest, SecondsEndsSongsThatKeepTheHandlersBusy) {
    ASSERT_TRUE(write_host_file(dir + "/FLOOD.MID", flood_song()));
    ASSERT_TRUE(write_host_file(dir + "/COUNT1.MID", count_one_song()));
    struct Case { const char* args; };
    for (Case c : {Case{"-RS FLOOD.MID"}, Case{"-F5 FLOOD.MID"}, Case{"COUNT1.MID"}}) {
        SCOPED_TRACE(c.args);
        RenderRun run = run_render("", std::string(c.args) + " --seconds 2 --out out.log");
        EXPECT_EQ(run.status, 0) << run.out;
        const double end = last_us(dir + "/out.log");
        EXPECT_GT(end, 2'000'000);
        EXPECT_LT(end, 3'000'000);
    }
}

}  // namespace
