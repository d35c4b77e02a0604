// The SMF reader: header, track table, preamble, large tracks and every way
// a file can fail to load.
#include <gtest/gtest.h>

#include <string>

#include "song_file_fixture.h"

namespace {

using SmfReaderTest = SongFileTest;

// Returns a copy, so the bytes can still be compared after another load has replaced the track
// table. A slot without a buffer gives an empty result.
Bytes track_bytes(int t) {
    const TrackSlot& s = smf_header.tracks[t];
    return s.data ? Bytes(s.data, s.data + s.length) : Bytes{};
}

// A note on, a note off and an end of track, 13 bytes in all. The delta before the note off takes
// two bytes: 0x83 0x60 is 3 * 128 + 96 = 480 ticks.
const Bytes kMelody = {0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};

TEST_F(SmfReaderTest, ReadsHeaderAndTracks) {
    std::string path = put("SONG.MID", SmfBuilder()
                                           .format(1)
                                           .division(480)
                                           .track({delta(0), tempo(500000), delta(0), end_of_track()})
                                           .track(Bytes{})
                                           .track(kMelody)
                                           .bytes());
    ASSERT_EQ(load_smf_song(path.c_str()), SONG_OK);
    EXPECT_EQ(smf_header.header_length, 6u);
    EXPECT_EQ(smf_header.format, 1);
    EXPECT_EQ(smf_header.track_count, 3);
    EXPECT_EQ(smf_header.division, 480);
    // The tempo of 500,000 is stored as three bytes, high byte first: 07 A1 20.
    EXPECT_EQ(track_bytes(0), (Bytes{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00}));
    // A track of length 0 has no buffer, and the next chunk follows at once.
    EXPECT_EQ(smf_header.tracks[1].length, 0u);
    EXPECT_EQ(smf_header.tracks[1].data, nullptr);
    EXPECT_EQ(track_bytes(2), kMelody);
    // The reader is called directly here, so the test sets the flag that load_song would, before
    // asking for the kind.
    song_is_smf = 1;
    EXPECT_STREQ(song_kind_label(song_kind()), "SMF1");
}

TEST_F(SmfReaderTest, HeaderFieldsAsRead) {
    struct Case {
        const char* name;
        SmfBuilder file;
        uint8_t format;
        uint8_t tracks;
        uint16_t division;
    };
    // Format and track count are words in the file but only their low bytes count: 0x0100 gives
    // format 0 and 0x0102 gives 2 tracks. Cases that set no division or format expect the
    // builder's 480 and 1.
    const Case cases[] = {
        {"format word 0x0100 is format 0", SmfBuilder().format(0x0100).division(96).track(kMelody), 0, 1, 96},
        {"track-count word 0x0102 is 2 tracks",
         SmfBuilder().format(1).track_count(0x0102).track(kMelody).track(kMelody), 1, 2, 480},
        {"extra header bytes are skipped", SmfBuilder().format(0).header_extra({0xAA, 0xBB}).track(kMelody), 0, 1, 480},
        {"no tracks", SmfBuilder().format(1), 1, 0, 480},
        {"trailing bytes after the last track",
         SmfBuilder().format(0).track(kMelody).trailing({'J', 'U', 'N', 'K', 0xFF}), 0, 1, 480},
        {"division 0x7FFF", SmfBuilder().division(0x7FFF), 1, 0, 0x7FFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = put("H.MID", c.file.bytes());
        ASSERT_EQ(load_smf_song(path.c_str()), SONG_OK);
        EXPECT_EQ(smf_header.format, c.format);
        EXPECT_EQ(smf_header.track_count, c.tracks);
        EXPECT_EQ(smf_header.division, c.division);
        // This check needs every track in the table above to be kMelody.
        for (int t = 0; t < c.tracks; t++) EXPECT_EQ(track_bytes(t), kMelody);
        release_song();
    }
}

TEST_F(SmfReaderTest, PreambleChangesNothing) {
    SmfBuilder song = SmfBuilder().format(1).division(96).track({track_name("T"), end_of_track()}).track(kMelody);
    std::string plain = put("PLAIN.MID", song.bytes());
    // The preamble goes on a copy of the builder, so both files hold the same song and differ only
    // in what comes before it.
    std::string mac = put("MAC.MID", SmfBuilder(song).preamble(0x4D).bytes());
    ASSERT_EQ(load_smf_song(plain.c_str()), SONG_OK);
    Bytes t0 = track_bytes(0);
    Bytes t1 = track_bytes(1);
    // Loaded without a release in between; t0 and t1 are copies and stay valid.
    ASSERT_EQ(load_smf_song(mac.c_str()), SONG_OK);
    EXPECT_EQ(smf_header.format, 1);
    EXPECT_EQ(smf_header.track_count, 2);
    EXPECT_EQ(smf_header.division, 96);
    EXPECT_EQ(track_bytes(0), t0);
    EXPECT_EQ(track_bytes(1), t1);
}

TEST_F(SmfReaderTest, ThirtySevenTracksLoadAndThirtyEightDoNot) {
    SmfBuilder b;
    for (int t = 0; t < 37; t++) b.track({delta(0), note_on(static_cast<uint8_t>(t % 16), 60, 1), end_of_track()});
    std::string ok = put("37.MID", b.bytes());
    ASSERT_EQ(load_song(ok.c_str()), SONG_OK);
    EXPECT_EQ(song_is_smf, 1);
    EXPECT_EQ(song_track_count(), 37);
    // Byte 0 is the delta and byte 1 the note-on status. Track 36 uses channel 36 % 16 = 4, so
    // 0x94 shows that the last slot holds the right track.
    EXPECT_EQ(track_bytes(36)[1], 0x94);
    // One track more in the same builder makes 38, which is refused as a wrong kind rather than
    // loaded in part.
    b.track(kMelody);
    std::string bad = put("38.MID", b.bytes());
    EXPECT_EQ(load_song(bad.c_str()), SONG_E_KIND);
    EXPECT_EQ(song_load_failure_code(SONG_E_KIND), 5);
}

TEST_F(SmfReaderTest, TrackAboveSixtyFourKilobytes) {
    Bytes big(200000);
    // i * 7 alone repeats every 256 bytes and would hide a block read twice or from the wrong
    // place. The slow i / 251 term breaks that: byte 0 is 0, but byte 65,536 is 5.
    for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<uint8_t>(i * 7 + i / 251);
    std::string path = put("BIG.MID", SmfBuilder().format(0).track(big).bytes());
    ASSERT_EQ(load_smf_song(path.c_str()), SONG_OK);
    // A length kept in 16 bits would come out as 3,392 here.
    EXPECT_EQ(smf_header.tracks[0].length, 200000u);
    EXPECT_EQ(track_bytes(0), big);
}

TEST_F(SmfReaderTest, Failures) {
    const Bytes good = SmfBuilder().format(1).track(kMelody).track(kMelody).bytes();
    auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + static_cast<long>(n)); };
    // Long enough for the second look at offset 128 to find four bytes there, so the answer is a
    // wrong kind. The 100-byte case ends before that offset and is short.
    Bytes text_file(200, 'a');
    struct Case {
        const char* name;
        Bytes file;
        int result;
    };
    // Header values are judged before any track is read, so format 2 with a missing track is a
    // wrong kind, not a short file. A 64 KB header fails as short even though its 6 + 65,530 bytes
    // are all present. The cuts count from an 8-byte chunk start and 6 bytes of header data, which
    // puts the first track at 14.
    const Case cases[] = {
        {"empty", {}, SONG_E_SHORT},
        {"three bytes", {'M', 'T', 'h'}, SONG_E_SHORT},
        {"no MThd and nothing at 128", Bytes(100, 'a'), SONG_E_SHORT},
        {"no MThd at 0 nor at 128", text_file, SONG_E_KIND},
        {"header length cut short", cut(6), SONG_E_SHORT},
        {"header data cut short", cut(12), SONG_E_SHORT},
        {"header length past the file", SmfBuilder().header_length(0xFFFFFFF0).bytes(), SONG_E_SHORT},
        {"header of 64 KB", SmfBuilder().header_length(65536).header_extra(Bytes(65530, 0)).bytes(), SONG_E_SHORT},
        {"header length 5", SmfBuilder().header_length(5).bytes(), SONG_E_KIND},
        {"header length 0", SmfBuilder().header_length(0).bytes(), SONG_E_KIND},
        {"format 2", SmfBuilder().format(2).track(kMelody).bytes(), SONG_E_KIND},
        {"format 2 with a track missing", SmfBuilder().format(2).track_count(2).track(kMelody).bytes(), SONG_E_KIND},
        {"SMPTE division 0x8000", SmfBuilder().division(0x8000).bytes(), SONG_E_KIND},
        {"SMPTE division 25 fps", SmfBuilder().division(0xE728).bytes(), SONG_E_KIND},
        {"division 0", SmfBuilder().division(0).bytes(), SONG_E_KIND},
        {"header says 3 tracks, file holds 2", SmfBuilder().track_count(3).track(kMelody).track(kMelody).bytes(),
         SONG_E_SHORT},
        {"track id cut short", cut(14 + 2), SONG_E_SHORT},
        {"track length cut short", cut(14 + 6), SONG_E_SHORT},
        {"track data cut short", cut(good.size() - 1), SONG_E_SHORT},
        {"track length past the file", SmfBuilder().track_with_length(0xFFFFFFFF, kMelody).bytes(), SONG_E_SHORT},
        {"other chunk in place of a track", SmfBuilder().track_count(2).chunk("XFIH", {1, 2}).track(kMelody).bytes(),
         SONG_E_KIND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = put("F.MID", c.file);
        // Memory is scarce: a length the file cannot hold must fail as short
        // without asking for that much.
        m.heap_limit = 4096;
        EXPECT_EQ(load_smf_song(path.c_str()), c.result);
        EXPECT_EQ(m.heap_used, 0u) << "a failed load keeps no buffer";
        EXPECT_EQ(dosfs_open_count(*m.dos), 0);
    }
    // A limit of 0 means no limit; the good file below could not load otherwise.
    m.heap_limit = 0;
    EXPECT_EQ(load_smf_song("A:\\NONE.MID"), SONG_E_OPEN);
    EXPECT_EQ(load_smf_song(put("G.MID", good).c_str()), SONG_OK);
}

TEST_F(SmfReaderTest, BuffersThatCannotBeAllocated) {
    std::string path = put("M.MID", SmfBuilder().track(kMelody).track(Bytes(5000, 0)).bytes());
    m.heap_limit = 4;  // not even the header block
    EXPECT_EQ(load_smf_song(path.c_str()), SONG_E_MEMORY);
    // The first track takes 13 bytes and fits, while the second asks for 5,000. The failed load
    // must give the first buffer back and clear its pointer, as checked below.
    m.heap_limit = 4000;  // the first track, not the second
    EXPECT_EQ(load_smf_song(path.c_str()), SONG_E_MEMORY);
    EXPECT_EQ(m.heap_used, 0u);
    EXPECT_EQ(smf_header.tracks[0].data, nullptr);
}

TEST_F(SmfReaderTest, SecondLoadLeavesNoStaleBuffer) {
    SmfBuilder five;
    for (int t = 0; t < 5; t++) five.track(kMelody);
    std::string first = put("FIVE.MID", five.bytes());
    std::string second = put("TWO.MID", SmfBuilder().track(kMelody).track({end_of_track()}).bytes());
    // Once through the play loop's release, once straight over the old song.
    for (bool release_between : {true, false}) {
        SCOPED_TRACE(release_between);
        ASSERT_EQ(load_song(first.c_str()), SONG_OK);
        if (release_between) release_song();
        ASSERT_EQ(load_song(second.c_str()), SONG_OK);
        EXPECT_EQ(smf_header.track_count, 2);
        for (int t = 2; t < SMF_MAX_TRACKS; t++) {
            EXPECT_EQ(smf_header.tracks[t].data, nullptr) << t;
            EXPECT_EQ(smf_header.tracks[t].length, 0u) << t;
        }
        // Exactly the second song's 13 + 3 bytes. If the first song's 5 * 13 = 65 bytes had
        // leaked, the total would be 81.
        EXPECT_EQ(m.heap_used, kMelody.size() + 3);
        release_song();
        EXPECT_EQ(m.heap_used, 0u);
    }
}

}  // namespace
