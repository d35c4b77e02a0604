// quelp-render SONG --out FILE.txt / FILE.png: the play screen as the play
// loop last showed it, with the values the song changed while it played.
#include <fstream>
#include <sstream>
#include <string>

#include "render_fixture.h"
#include "song_writer.h"

namespace {

class RenderScreenTest : public RenderTest {
protected:
    std::string read(const std::string& name) {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(RenderScreenTest, TextAndPictureOfThePlayScreen) {
    ASSERT_TRUE(write_host_file(dir + "/TUNE.MID",
                                SmfBuilder().format(1).division(96)
                                    .track({delta(0), track_name("Render Title"), delta(0), tempo(400'000),
                                            delta(0), key_signature(2, 0), delta(192), end_of_track()})
                                    .track({delta(0), track_name("Lead"), delta(0), note_on(4, 60, 90), delta(96),
                                            note_off(4, 60), delta(0), end_of_track()})
                                    .bytes()));
    ASSERT_EQ(run_render("QUELP_SMPU=off", "-MPU TUNE.MID --out screen.txt --quiet").status, 0);
    const std::string text = read("screen.txt");
    std::istringstream lines(text);
    std::string row[26];
    for (int r = 1; r <= 25; ++r) std::getline(lines, row[r]);
    EXPECT_EQ(row[2], "TITLE  Render Title");
    EXPECT_EQ(row[6].substr(0, 14), "  TEMPO    150");
    EXPECT_EQ(row[8].substr(0, 14), "  KEY        D");
    EXPECT_EQ(row[7].substr(30), " 2  5 --- --- Lead");
    EXPECT_EQ(row[25].substr(0, 13), "FILETYPE SMF1");

    ASSERT_EQ(run_render("QUELP_SMPU=off", "-MPU TUNE.MID --out screen.png --seconds 1 --quiet").status, 0);
    const std::string png = read("screen.png");
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
}

}  // namespace
