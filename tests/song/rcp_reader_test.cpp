// The Recomposer reader: header fields, tracks, the track-count byte and
// every way a file can fail to load.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "song/playback_state.h"
#include "song_file_fixture.h"

namespace {

using RcpReaderTest = SongFileTest;

std::string field(const char* bytes, size_t width) { return std::string(bytes, width); }

std::string padded(const std::string& s, size_t width) { return s + std::string(width - s.size(), ' '); }

Bytes event_bytes(const RcpTrack& t) {
    return t.events ? Bytes(t.events, t.events + t.event_count * 4) : Bytes{};
}

TEST_F(RcpReaderTest, ReadsHeaderAndTracks) {
    RcpTrackDef lead;
    lead.channel = 0x11;
    lead.key_shift = 0x0C;
    lead.step_shift = 0x02;
    lead.mode = 1;
    lead.comment = "LEAD";
    lead.events = {rcp_note(60, 48, 40, 100), rcp_event(0xE7, 0, 80), rcp_end()};
    RcpTrackDef odd;  // an event area that is not a multiple of 4: its last 2 bytes are dropped
    odd.events = {rcp_note(64, 24, 20, 90)};
    odd.extra = {0xEE, 0xEE};
    RcpTrackDef one;  // length 48: one event
    one.channel = 9;
    one.events = {rcp_end()};
    Bytes ux = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
    ux.resize(24, 0xAB);
    std::string path = put("SONG.RCP", RcpBuilder()
                                           .title("MY SONG")
                                           .memo("LINE ONE")
                                           .timebase(480)
                                           .tempo(133)
                                           .beat(3, 8)
                                           .key(17)
                                           .play_bias(-5)
                                           .cm6("SONG.CM6")
                                           .gsd("SONG.GSD")
                                           .user_exclusive(2, ux)
                                           .track(lead)
                                           .track(odd)
                                           .track(one)
                                           .bytes());
    playback.current_tempo = 0;
    ASSERT_EQ(load_rcp_song(path.c_str()), SONG_OK);

    const RcpHeader& h = rcp_header;
    EXPECT_EQ(field(h.title, 64), padded("MY SONG", 64));
    EXPECT_EQ(field(h.memo, 336), padded("LINE ONE", 336));
    EXPECT_EQ(h.timebase, 480);
    EXPECT_EQ(h.tempo, 133);
    EXPECT_EQ(playback.current_tempo, 133);
    EXPECT_EQ(h.beat_numerator, 3);
    EXPECT_EQ(h.beat_denominator, 8);
    EXPECT_EQ(h.key, 17);
    EXPECT_EQ(h.play_bias, -5);
    EXPECT_EQ(field(h.cm6_name, 12), "SONG.CM6    ");
    EXPECT_EQ(field(h.gsd_name, 12), "SONG.GSD    ");
    EXPECT_EQ(h.track_count_byte, 18);
    EXPECT_EQ(h.rcp_track_count, 18);
    EXPECT_EQ(Bytes(h.user_exclusive[2].bytes, h.user_exclusive[2].bytes + 24), ux);
    EXPECT_EQ(Bytes(h.user_exclusive[3].bytes, h.user_exclusive[3].bytes + 24), Bytes(24, 0));

    const RcpTrack& t0 = h.tracks[0];
    EXPECT_EQ(t0.length, 44 + 12);
    EXPECT_EQ(t0.event_count, 3);
    EXPECT_EQ(t0.channel, 0x11);
    EXPECT_EQ(t0.key_shift, 0x0C);
    EXPECT_EQ(t0.step_shift, 0x02);
    EXPECT_EQ(t0.mode, 1);
    EXPECT_EQ(field(t0.comment, 36), padded("LEAD", 36));
    EXPECT_EQ(event_bytes(t0), (Bytes{60, 48, 40, 100, 0xE7, 0, 80, 0, 0xFE, 0, 0, 0}));

    EXPECT_EQ(h.tracks[1].length, 44 + 6);
    EXPECT_EQ(h.tracks[1].event_count, 1);
    EXPECT_EQ(event_bytes(h.tracks[1]), (Bytes{64, 24, 20, 90}));
    // The next track header is found right after the odd bytes.
    EXPECT_EQ(h.tracks[2].length, 48);
    EXPECT_EQ(h.tracks[2].channel, 9);
    EXPECT_EQ(event_bytes(h.tracks[2]), (Bytes{0xFE, 0, 0, 0}));
    // The builder's filler tracks: channel = index.
    EXPECT_EQ(h.tracks[17].channel, 17);
    EXPECT_EQ(h.tracks[17].event_count, 1);
}

TEST_F(RcpReaderTest, TrackCountByteDecidesKindAndTracks) {
    struct Case {
        uint8_t byte;
        int tracks;
        SongKind kind;
        const char* label;
    };
    const Case cases[] = {
        {36, 36, SONG_R36, "RC25F"}, {18, 18, SONG_RCP, "RCM2"}, {0, 18, SONG_RCP, "RCM2"},
        {20, 18, SONG_RCP, "RCM2"},  {255, 18, SONG_RCP, "RCM2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        // Only as many tracks as the reader takes are in the file.
        RcpBuilder b;
        b.track_count_byte(c.byte).fill_tracks(false);
        for (int t = 0; t < c.tracks; t++) b.track({rcp_note(static_cast<uint8_t>(t), 1, 1, 1), rcp_end()});
        std::string path = put("K.RCP", b.bytes());
        ASSERT_EQ(load_song(path.c_str()), SONG_OK);
        EXPECT_EQ(song_is_smf, 0);
        EXPECT_EQ(rcp_header.rcp_track_count, c.tracks);
        EXPECT_EQ(song_track_count(), c.tracks);
        EXPECT_EQ(song_kind(), c.kind);
        EXPECT_STREQ(song_kind_label(song_kind()), c.label);
        EXPECT_EQ(rcp_header.tracks[c.tracks - 1].events[0], c.tracks - 1);
        release_song();
    }
}

TEST_F(RcpReaderTest, TimebaseFromTwoBytes) {
    Bytes file = RcpBuilder().bytes();
    file[448] = 0xE0;
    file[487] = 0x01;
    std::string path = put("T.RCP", file);
    ASSERT_EQ(load_rcp_song(path.c_str()), SONG_OK);
    EXPECT_EQ(rcp_header.timebase, 480);
}

// Compares everything a load keeps, event bytes included.
void expect_same_song(const RcpHeader& a, const RcpHeader& b) {
    EXPECT_EQ(0, std::memcmp(a.title, b.title, offsetof(RcpHeader, user_exclusive) + sizeof a.user_exclusive));
    for (int t = 0; t < a.rcp_track_count; t++) {
        SCOPED_TRACE(t);
        const RcpTrack& x = a.tracks[t];
        const RcpTrack& y = b.tracks[t];
        EXPECT_EQ(x.length, y.length);
        EXPECT_EQ(x.event_count, y.event_count);
        EXPECT_EQ(x.channel, y.channel);
        EXPECT_EQ(x.key_shift, y.key_shift);
        EXPECT_EQ(x.step_shift, y.step_shift);
        EXPECT_EQ(x.mode, y.mode);
        EXPECT_EQ(0, std::memcmp(x.comment, y.comment, sizeof x.comment));
        EXPECT_EQ(event_bytes(x), event_bytes(y));
    }
}

TEST_F(RcpReaderTest, SkippedBytesAreNeverLookedAt) {
    auto song = [](uint8_t fill) {
        return RcpBuilder()
            .skipped_fill(fill)
            .title("FILL")
            .user_exclusive(0, Bytes(24, 0x11))
            .track({rcp_note(60, 10, 5, 100), rcp_end()})
            .bytes();
    };
    std::string zero = put("ZERO.RCP", song(0x00));
    std::string full = put("FULL.RCP", song(0xA5));
    ASSERT_EQ(load_rcp_song(zero.c_str()), SONG_OK);
    RcpHeader first = rcp_header;
    // The copy shares the buffers; keep them alive by taking the events out.
    Bytes events0 = event_bytes(first.tracks[0]);
    for (RcpTrack& t : first.tracks) t.events = nullptr;
    release_song();
    ASSERT_EQ(load_rcp_song(full.c_str()), SONG_OK);
    EXPECT_EQ(event_bytes(rcp_header.tracks[0]), events0);
    RcpHeader second = rcp_header;
    for (RcpTrack& t : second.tracks) t.events = nullptr;
    expect_same_song(first, second);
}

TEST_F(RcpReaderTest, TrackOfLengthFortyFourHasNoEvents) {
    RcpTrackDef empty;
    empty.comment = "EMPTY";
    std::string path = put("E.RCP", RcpBuilder().track(empty).bytes());
    ASSERT_EQ(load_rcp_song(path.c_str()), SONG_OK);
    EXPECT_EQ(rcp_header.tracks[0].length, 44);
    EXPECT_EQ(rcp_header.tracks[0].event_count, 0);
    EXPECT_EQ(rcp_header.tracks[0].events, nullptr);
    EXPECT_EQ(rcp_header.tracks[1].event_count, 1);
}

TEST_F(RcpReaderTest, Failures) {
    const Bytes good = RcpBuilder().track({rcp_note(60, 10, 5, 100), rcp_end()}).bytes();
    auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + static_cast<long>(n)); };
    RcpTrackDef too_long;
    too_long.events = {rcp_end()};
    too_long.length = 2000;
    RcpTrackDef forty;
    forty.length = 40;  // wraps to 65,532 event bytes
    Bytes not_rcp = good;
    not_rcp[27] = 'X';
    struct Case {
        const char* name;
        Bytes file;
        int result;
    };
    const Case cases[] = {
        {"empty file", {}, SONG_E_SHORT},
        {"shorter than the signature", cut(27), SONG_E_SHORT},
        {"signature differs in its last byte", not_rcp, SONG_E_KIND},
        {"signature only", cut(28), SONG_E_SHORT},
        {"ends inside the title", cut(60), SONG_E_SHORT},
        {"ends inside the header values", cut(450), SONG_E_SHORT},
        {"ends before the track-count byte", cut(486), SONG_E_SHORT},
        {"ends inside the user exclusives", cut(1200), SONG_E_SHORT},
        {"ends before the first track", cut(1414), SONG_E_SHORT},
        {"ends inside a track header", cut(1414 + 20), SONG_E_SHORT},
        {"ends inside an event area", cut(1414 + 44 + 6), SONG_E_SHORT},
        {"ends before the last track", cut(good.size() - 48), SONG_E_SHORT},
        {"track longer than the file", RcpBuilder().track(too_long).bytes(), SONG_E_SHORT},
        {"track length 40", RcpBuilder().track(forty).bytes(), SONG_E_SHORT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = put("F.RCP", c.file);
        EXPECT_EQ(load_rcp_song(path.c_str()), c.result);
        EXPECT_EQ(m.heap_used, 0u) << "a failed load keeps no buffer";
        EXPECT_EQ(dosfs_open_count(*m.dos), 0);
    }
    EXPECT_EQ(load_rcp_song("A:\\NONE.RCP"), SONG_E_OPEN);
    // A file that is there but cannot be opened now is one that cannot be read.
    const std::string g = put("G.RCP", good);
    std::vector<uint16_t> held;
    uint16_t h;
    while (dosfs_open(*m.dos, g.c_str(), &h) == DOS_OK) held.push_back(h);
    EXPECT_EQ(load_rcp_song(g.c_str()), SONG_E_UNREADABLE);
    EXPECT_EQ(song_load_failure_code(SONG_E_UNREADABLE), 3);
    for (uint16_t k : held) dosfs_close(*m.dos, k);
    ASSERT_EQ(load_rcp_song(g.c_str()), SONG_OK);
}

TEST_F(RcpReaderTest, BufferThatCannotBeAllocated) {
    // A length of 40 claims 65,532 event bytes; with that many bytes in the
    // file it is the allocation that fails.
    RcpTrackDef forty;
    forty.length = 40;
    forty.extra = Bytes(65532, 0);
    std::string path = put("BIG.RCP", RcpBuilder().track(forty).fill_tracks(false).bytes());
    m.heap_limit = 60000;
    EXPECT_EQ(load_rcp_song(path.c_str()), SONG_E_MEMORY);
    // A file too short for its track fails as short, before any buffer is
    // asked for, even when memory is scarce.
    RcpTrackDef too_long;
    too_long.length = 30000;
    std::string shorter = put("SHORT.RCP", RcpBuilder().track(too_long).bytes());
    m.heap_limit = 100;
    EXPECT_EQ(load_rcp_song(shorter.c_str()), SONG_E_SHORT);
    // Running out of memory part way keeps nothing of the earlier tracks.
    m.heap_limit = 4 * 4 * 5;
    std::string normal = put("N.RCP", RcpBuilder().track({rcp_note(1, 1, 1, 1), rcp_note(1, 1, 1, 1), rcp_end(), rcp_end()}).bytes());
    EXPECT_EQ(load_rcp_song(normal.c_str()), SONG_E_MEMORY);
    EXPECT_EQ(m.heap_used, 0u);
}

}  // namespace
