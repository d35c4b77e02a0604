// The quelp command line's host words and the order a list of songs plays in.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/song_list.h"

namespace {

TEST(HostCommandLine, HostWordsAreTakenOutAndSongsAfterDashDash) {
    const HostCommandLine c =
        host_command_line({"-MPU", "a.mid", "--shuffle=42", "--repeat", "--start", "1:15", "-R", "--", "-x.mid", "--repeat"});
    EXPECT_EQ(c.songs, (std::vector<std::string>{"a.mid", "-x.mid", "--repeat"}));
    EXPECT_EQ(c.options, (std::vector<std::string>{"-MPU", "-R"}));
    ASSERT_EQ(c.words.size(), 5u);  // the player's words, in their order
    EXPECT_EQ(c.words[0].text, "-MPU");
    EXPECT_FALSE(c.words[0].song);
    EXPECT_TRUE(c.words[3].song);
    EXPECT_TRUE(c.shuffle && c.seed_given && c.repeat);
    EXPECT_EQ(c.seed, 42u);
    EXPECT_EQ(c.start_s, 75);
    EXPECT_EQ(c.error, "");
}

TEST(HostCommandLine, BadHostWordsAreTold) {
    for (const char* bad : {"--shuffle=x", "--start=soon", "--start"}) {
        EXPECT_NE(host_command_line({"a.mid", bad}).error, "") << bad;
    }
}

TEST(PlayTime, SecondsAndMinutes) {
    const std::pair<const char*, double> cases[] = {
        {"20", 20}, {"20.5", 20.5}, {"1:15", 75}, {"0:05", 5}, {"1:02:03", 3723}, {"1:60", -1},
        {"", -1},   {"-3", -1},     {"1:", -1},   {"a", -1},   {"1.5:00", -1},   {"1:2:3:4", -1},
    };
    for (auto [text, seconds] : cases) EXPECT_EQ(parse_play_time(text), seconds) << text;
}

TEST(SongList, InOrderThenTheEndOrOverAgain) {
    SongList list;
    song_list_start(list, 3, false, 0, false);
    std::vector<size_t> seen{song_list_current(list)};
    while (song_list_next(list)) seen.push_back(song_list_current(list));
    EXPECT_EQ(seen, (std::vector<size_t>{0, 1, 2}));

    song_list_start(list, 2, false, 0, true);
    EXPECT_TRUE(song_list_next(list));
    EXPECT_TRUE(song_list_next(list));  // over again
    EXPECT_EQ(song_list_current(list), 0u);
    song_list_previous(list);  // the first stays
    EXPECT_EQ(song_list_current(list), 0u);
}

TEST(SongList, OneSeedOneOrderEachSongOnce) {
    SongList a, b;
    song_list_start(a, 8, true, 7, true);
    song_list_start(b, 8, true, 7, true);
    EXPECT_EQ(a.order, b.order);
    std::vector<size_t> sorted = a.order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    SongList other;
    song_list_start(other, 8, true, 8, false);
    EXPECT_NE(other.order, a.order);
}

}  // namespace
