// The status line reads the length members of quelp-render's --info --json
// answer, where a song that does not end within the measured time has a
// null length_s: a song that loops forever then still has its pass.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "host/status/song_length.h"
#include "host/status/status_line.h"
#include "song_writer.h"
#include "temp_folder.h"

namespace {

TEST(SongLengthParse, TakesTheRenderersLengthMembers) {
    struct Case {
        const char* json;
        bool known;
        double length, pass;
        bool forever;
    } cases[] = {
        {R"({"tracks": [{"number": 1}], "length_s": 48.735, "intro_s": null, "pass_s": null, "loops_forever": false})",
         true, 48.735, 0, false},
        {R"({"length_s": 513.010, "intro_s": 1.010, "pass_s": 2.000, "loops_forever": true})", true, 513.010, 2.0,
         true},
        {R"({"length_s": null, "intro_s": 0.000, "pass_s": 3.400, "loops_forever": true})", true, 0, 3.4, true},
        {R"({"length_s": null, "intro_s": null, "pass_s": null, "loops_forever": false})", false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        SongLength l;
        EXPECT_EQ(song_length_parse(c.json, l), c.known);
        if (!c.known) continue;
        EXPECT_DOUBLE_EQ(l.length_s, c.length);
        EXPECT_DOUBLE_EQ(l.pass_s, c.pass);
        EXPECT_EQ(l.loops_forever, c.forever);
    }
}

// The measurement runs with the run's options before the song, so a song
// they slow down (a saturated serial line) shows the length it plays.
TEST(LengthProbe, MeasuresWithTheRunsOptions) {
    TempFolder temp;
    LengthProbe probe;
    probe.render = temp.path + "/render";
    std::ofstream(probe.render) << "#!/bin/sh\n"
                                   "[ \"$*\" = \"--info --json -F5 -B /song\" ] && echo '{\"length_s\": 104.0}'\n";
    chmod(probe.render.c_str(), 0700);
    probe.options = {"-F5", "-B"};
    SongLength length;
    for (int i = 0; i < 500 && !length.known; ++i) {
        length = length_probe_get(probe, "/song");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(length.known);
    EXPECT_DOUBLE_EQ(length.length_s, 104.0);
    length_probe_stop(probe);
}


// A Recomposer 3 song of 40 tracks plays 36: quelp-render's answer says so,
// and the status line shows it beside the song's name.
TEST(SongLengthParse, ASongOfMoreTracksThanThePlayerHoldsSaysSoOnTheStatusLine) {
    TempFolder temp;
    RcpBuilder song;
    song.rcp3().track_count(40);
    for (int t = 0; t < 40; ++t) song.track({rcp_note(60, 48, 40, 100), rcp_end()});
    ASSERT_TRUE(write_host_file(temp.path + "/WIDE.G36", song.bytes()));
    const std::string command = "'" QUELP_BINARY_DIR "/quelp-render' --info --json '" + temp.path + "/WIDE.G36'";
    std::string answer;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) answer.append(buffer, n);
        pclose(p);
    }
    SongLength length;
    ASSERT_TRUE(song_length_parse(answer, length)) << answer;
    EXPECT_EQ(length.tracks_played, 36);
    EXPECT_EQ(length.file_tracks, 40);
    PlayWatch w;
    w.plays = 1;
    w.song = "WIDE.G36";
    EXPECT_NE(status_line_text(w, length, "", 0).find("36 of 40 tracks play"), std::string::npos)
        << status_line_text(w, length, "", 0);
    // All of a song's tracks play: nothing is said.
    SongLength all;
    ASSERT_TRUE(song_length_parse(R"({"track_count": 18, "length_s": 2.0})", all));
    EXPECT_EQ(status_line_text(w, all, "", 0).find("tracks play"), std::string::npos);
}

}  // namespace
