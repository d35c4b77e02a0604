// Songs whose tick is shorter than the shortest timer period (QUELP's own
// recordings are 1 us a tick) keep their tempo: each interrupt steps the
// ticks the time since the last one holds, so the notes come at the times
// the song gives them, through tempo changes in and out of such ticks.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "render_fixture.h"
#include "song_writer.h"

namespace {

// Microseconds of each note-on (a status 9n) line of a byte log.
std::vector<double> note_on_times(const std::string& path) {
    std::ifstream in(path);
    std::vector<double> times;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string us, unit, name, status;
        fields >> us >> unit >> name >> status;
        if (status.size() == 2 && status[0] == '9') times.push_back(std::stod(us));
    }
    return times;
}

class RenderShortTicksTest : public RenderTest {};

TEST_F(RenderShortTicksTest, NotesKeepTheirTimesWhenATickIsShorterThanThePeriod) {
    struct Case {
        const char* what;
        uint16_t division;
        std::vector<SmfItem> items;
        std::vector<double> want_us;  // each note-on after the first
        double slack;                 // of the times the timer's truncated counts give, per microsecond
    };
    const std::vector<Case> cases = {
        {"1 us a tick", 1000,
         {delta(0), tempo(1000), delta(0), note_on(0, 60, 100), delta(1'000'000), note_on(1, 62, 100), delta(1'500'000),
          note_on(2, 64, 100), delta(0), end_of_track()},
         {1'000'000, 2'500'000},
         0},
        {"20.8 us a tick", 96,
         {delta(0), tempo(2000), delta(0), note_on(3, 60, 100), delta(48'000), note_on(0, 62, 100), delta(5), note_on(1, 64, 100),
          delta(0), end_of_track()},
         {1'000'000, 1'000'104},
         0},
        {"into and out of short ticks", 1000,
         {delta(0), tempo(500'000), delta(0), note_on(2, 60, 100), delta(1000), tempo(1000), delta(0), note_on(3, 62, 100),
          delta(500'000), tempo(500'000), delta(0), note_on(0, 64, 100), delta(1000), note_on(1, 65, 100), delta(0),
          end_of_track()},
         {500'000, 1'000'000, 1'500'000},
         0.0015},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(
            write_host_file(dir + "/SHORT.MID", SmfBuilder().format(0).division(c.division).track(track_bytes(c.items)).bytes()));
        RenderRun run = run_render("", "-MPU SHORT.MID --out out.log");
        ASSERT_EQ(run.status, 0) << run.out;
        const std::vector<double> times = note_on_times(dir + "/out.log");
        ASSERT_EQ(times.size(), c.want_us.size() + 1) << std::ifstream(dir + "/out.log").rdbuf();
        // Within a period of the shortest count (52 us), and where a tick
        // is long enough for a count of its own, that count's truncation (a
        // tick of 500 us is 1,228.8 counts, programmed as 1,227: 0.15 %).
        for (size_t i = 0; i < c.want_us.size(); ++i) {
            EXPECT_NEAR(times[i + 1] - times[0], c.want_us[i], 60 + c.want_us[i] * c.slack) << "note " << i + 1;
        }
    }
}

}  // namespace
