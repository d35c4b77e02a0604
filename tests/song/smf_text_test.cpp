// The SMF text scan: title, track comments and the shown defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "song/song.h"
#include "song_writer.h"

namespace {

class SmfTextTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (TrackSlot& t : smf_header.tracks) t = TrackSlot{};
        smf_header.track_count = 0;
    }

    // Puts the tracks in the song's table as a loaded file would have them;
    // each buffer is exactly as long as its track, so any read past the end
    // shows under the address sanitizer.
    void set_tracks(uint8_t format, std::vector<Bytes> tracks) {
        data = std::move(tracks);
        smf_header.format = format;
        smf_header.track_count = static_cast<uint8_t>(data.size());
        for (size_t t = 0; t < data.size(); t++) {
            smf_header.tracks[t].length = static_cast<uint32_t>(data[t].size());
            smf_header.tracks[t].data = data[t].empty() ? nullptr : data[t].data();
        }
        clear_smf_info();
        scan_smf_text();
    }

    static std::string comment(int t) {
        const char* c = smf_info.comment[t];
        return std::string(c, strnlen(c, SMF_COMMENT_BYTES));
    }

    std::vector<Bytes> data;
};

TEST_F(SmfTextTest, NoTextGivesEmptyTextsAndDefaults) {
    smf_info.tempo_bpm = 99;
    smf_info.beat_numerator = 3;
    smf_info.beat_denominator = 8;
    smf_info.key_sf = -3;
    smf_info.key_mi = 1;
    set_tracks(1, {track_bytes({delta(0), tempo(400000), note_on(0, 60, 100), end_of_track()}), {}});
    EXPECT_STREQ(smf_info.title, "");
    for (int t = 0; t < SMF_COMMENT_TRACKS; t++) EXPECT_EQ(comment(t), "") << t;
    EXPECT_EQ(smf_info.tempo_bpm, 120);
    EXPECT_EQ(smf_info.beat_numerator, 4);
    EXPECT_EQ(smf_info.beat_denominator, 4);
    EXPECT_EQ(smf_info.key_sf, 0);
    EXPECT_EQ(smf_info.key_mi, 0);
}

TEST_F(SmfTextTest, TitleFromTrackZero) {
    struct Case {
        const char* name;
        Bytes track0;
        const char* title;
    };
    const Case cases[] = {
        {"name over earlier text", track_bytes({text("TEXT"), delta(0), track_name("NAME")}), "NAME"},
        {"first name ends the search", track_bytes({track_name("NAME"), text("TEXT"), track_name("LATER")}), "NAME"},
        {"first text kept over later texts", track_bytes({text("ONE"), text("TWO")}), "ONE"},
        {"instrument is no title", track_bytes({instrument_name("PIANO")}), ""},
        {"shorter name leaves no tail of a longer text", track_bytes({text("LONG TEXT"), track_name("AB")}), "AB"},
        // The search is a byte search: a pair inside an exclusive counts.
        {"pair inside other data", track_bytes({sysex({0xFF, 0x03, 0x02, 'H', 'I', 0xF7})}), "HI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_tracks(0, {c.track0});
        EXPECT_STREQ(smf_info.title, c.title);
    }
}

TEST_F(SmfTextTest, LongTextsAreCutWithoutHalfCharacters) {
    const std::string a63(63, 'A');
    const std::string a35(35, 'A');
    struct Case {
        const char* name;
        bool title;  // else track 1's comment
        std::string text;
        std::string want;
    };
    const Case cases[] = {
        {"70 ASCII bytes", true, std::string(70, 'x'), std::string(64, 'x')},
        {"64 bytes exactly", true, std::string(64, 'y'), std::string(64, 'y')},
        // A length of 200 takes two bytes (81 48): the text starts after both.
        {"two-byte length", true, "ABC" + std::string(197, 'n'), "ABC" + std::string(61, 'n')},
        // Byte 64 is the lead byte of a two-byte character ("ア" 83 41).
        {"split pair", true, a63 + "\x83\x41" + "zzzz", a63 + " "},
        // Bytes 63-64 are one whole character ("メ" 83 81) whose second byte is
        // in the lead range: the character stays.
        {"whole pair with lead-like trail", true, std::string(62, 'A') + "\x83\x81" + "zzzz",
         std::string(62, 'A') + "\x83\x81"},
        // Half-width katakana are single bytes: 0xB1 at byte 64 stays.
        {"half-width katakana", true, a63 + "\xB1\xB2", a63 + "\xB1"},
        {"comment of 40 bytes", false, std::string(40, 'c'), std::string(36, 'c')},
        {"comment split pair", false, a35 + "\x82\xA0", a35 + " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.title) {
            set_tracks(0, {track_bytes({track_name(c.text)})});
            EXPECT_EQ(std::string(smf_info.title), c.want);
        } else {
            set_tracks(1, {{}, track_bytes({track_name(c.text)})});
            EXPECT_EQ(comment(1), c.want);
        }
    }
}

TEST_F(SmfTextTest, FormatZeroGetsNoComments) {
    set_tracks(0, {track_bytes({track_name("TITLE"), instrument_name("PIANO"), track_name("SECOND")})});
    EXPECT_STREQ(smf_info.title, "TITLE");
    EXPECT_EQ(comment(0), "");
}

TEST_F(SmfTextTest, CommentsOfFormatOneTracks) {
    set_tracks(1, {
                      track_bytes({track_name("SONG")}),                                      // title only
                      track_bytes({track_name("ONE"), track_name("NOT THIS")}),                 // first name
                      track_bytes({instrument_name("PIANO"), track_name("MELODY")}),            // name wins
                      track_bytes({text("TEXT"), instrument_name("STRINGS")}),                  // first text
                      track_bytes({track_name("TITLE?"), delta(0), track_name("NAME")}),       // first name
                  });
    EXPECT_STREQ(smf_info.title, "SONG");
    EXPECT_EQ(comment(0), "");
    EXPECT_EQ(comment(1), "ONE");
    EXPECT_EQ(comment(2), "MELODY");
    EXPECT_EQ(comment(3), "TEXT");
    EXPECT_EQ(comment(4), "TITLE?");

    // Track 0's second name is its comment.
    set_tracks(1, {track_bytes({track_name("SONG"), text("x"), track_name("CONDUCTOR")})});
    EXPECT_STREQ(smf_info.title, "SONG");
    EXPECT_EQ(comment(0), "CONDUCTOR");
}

TEST_F(SmfTextTest, OnlyEighteenTracksGetComments) {
    std::vector<Bytes> tracks;
    for (int t = 0; t < 20; t++) tracks.push_back(track_bytes({text("T" + std::to_string(t))}));
    // The last comment fills its 36 bytes: nothing is written after them.
    tracks[17] = track_bytes({text(std::string(40, 'L'))});
    set_tracks(1, tracks);
    EXPECT_EQ(comment(0), "T0");
    EXPECT_EQ(comment(16), "T16");
    EXPECT_EQ(comment(17), std::string(36, 'L'));
    EXPECT_EQ(smf_info.tempo_bpm, 120);
}

TEST_F(SmfTextTest, TextsCutByTheTrackEnd) {
    struct Case {
        const char* name;
        Bytes track0;
        const char* title;
    };
    const Case cases[] = {
        {"FF as the last byte", {0x00, 0xFF}, ""},
        {"pair with no length", {0xFF, 0x03}, ""},
        {"length runs to the end", {0xFF, 0x03, 0x81, 0x80, 0x80}, ""},
        {"length past the end", {0xFF, 0x03, 0x10, 'A', 'B'}, "AB"},
        {"huge length", {0xFF, 0x03, 0xFF, 0xFF, 0xFF, 0x7F, 'Q'}, "Q"},
        {"cut inside a pair", {0xFF, 0x03, 0x05, 'A', 0x83}, "A "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_tracks(1, {c.track0, c.track0});
        EXPECT_STREQ(smf_info.title, c.title);
        EXPECT_EQ(comment(1), c.title);
    }
}

}  // namespace
