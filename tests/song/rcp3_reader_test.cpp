// The Recomposer 3 form (.G36, .G18) of the Recomposer reader: the file is
// known by its signature whatever its name, its wider header fields, its
// 46-byte track headers and 6-byte events, more tracks than the player
// holds, and every way such a file fails to load.
#include <gtest/gtest.h>

#include <string>

#include "song/playback_state.h"
#include "song_file_fixture.h"

namespace {

using Rcp3ReaderTest = SongFileTest;

std::string field(const char* bytes, size_t width) { return std::string(bytes, width); }
std::string padded(const std::string& s, size_t width) { return s + std::string(width - s.size(), ' '); }
Bytes stored(const RcpTrack& t) { return t.events ? Bytes(t.events, t.events + t.event_count * 6) : Bytes{}; }

TEST_F(Rcp3ReaderTest, ReadsHeaderUserExclusivesAndTracksUnderAnyName) {
    RcpTrackDef lead;
    lead.channel = 0x12;
    lead.key_shift = 0x8C;
    lead.step_shift = 0xFE;
    lead.mode = 1;
    lead.comment = "LEAD IN SIX BYTES";
    lead.events3 = {rcp3_note(60, 300, 1000, 100), rcp3_event(0xE7, 0, 0, 320), rcp3_event(0xFE)};
    RcpTrackDef odd;  // an event area that is not a multiple of 6: its last 4 bytes are passed over
    odd.events3 = {rcp3_note(64, 24, 20, 90)};
    odd.extra = {0xEE, 0xEE, 0xEE, 0xEE};
    Bytes ux(24, 0x11);
    ux[23] = 0xF7;
    std::string title(128, 'T');
    std::string memo;
    for (int line = 0; line < 12; line++) memo += std::string(28, static_cast<char>('A' + line));
    const Bytes file = RcpBuilder()
                           .rcp3()
                           .title(title)
                           .memo(memo)
                           .timebase(480)
                           .tempo(300)
                           .beat(6, 8)
                           .key(9)
                           .play_bias(-3)
                           .gsd("PORTA.GSD")
                           .gsd_b("PORTB.GSD")
                           .cm6("MT32.CM6")
                           .user_exclusive(7, ux)
                           .skipped_fill(0x5A)
                           .track(lead)
                           .track(odd)
                           .trailing({'R', 'C', 'F', 'W', 1, 2, 3, 4})
                           .bytes();
    // A Recomposer 2 name does not decide the form; nor does the footer.
    playback.current_tempo = 0;
    ASSERT_EQ(load_song(put("SONG.RCP", file).c_str()), SONG_OK);
    EXPECT_EQ(song_is_smf, 0);

    const RcpHeader& h = rcp_header;
    EXPECT_EQ(h.form, RCP_FORM_3);
    EXPECT_EQ(song_kind(), SONG_RCP3);
    EXPECT_STREQ(song_kind_label(song_kind()), "RCP3");
    EXPECT_EQ(field(h.title, 128), title);
    for (int line = 0; line < 12; line++) {
        EXPECT_EQ(field(h.memo + line * 30, 30), padded(memo.substr(static_cast<size_t>(line) * 28, 28), 30));
    }
    EXPECT_EQ(h.timebase, 480);
    EXPECT_EQ(h.tempo, 300);
    EXPECT_EQ(playback.current_tempo, 300);
    EXPECT_EQ(h.beat_numerator, 6);
    EXPECT_EQ(h.beat_denominator, 8);
    EXPECT_EQ(h.key, 9);
    EXPECT_EQ(h.play_bias, -3);
    EXPECT_EQ(field(h.gsd_name, 16), padded("PORTA.GSD", 16));
    EXPECT_EQ(field(h.gsd_b_name, 16), padded("PORTB.GSD", 16));
    EXPECT_EQ(field(h.cm6_name, 16), padded("MT32.CM6", 16));
    // A definition is 48 bytes from 0xB18: 24 of memo (blank-padded text),
    // then the 24 codes.
    const size_t definition_7 = 0xB18 + 7 * 48;
    ASSERT_EQ(Bytes(file.begin() + definition_7 + 24, file.begin() + definition_7 + 48), ux);
    EXPECT_EQ(file[definition_7 + 23], ' ');
    EXPECT_EQ(Bytes(h.user_exclusive[7].bytes, h.user_exclusive[7].bytes + 24), ux);
    EXPECT_EQ(h.stored_track_count, 18);
    EXPECT_EQ(h.rcp_track_count, 18);
    EXPECT_FALSE(rcp_tracks_left_out());

    const RcpTrack& t0 = h.tracks[0];
    EXPECT_EQ(t0.length, 46u + 18);
    EXPECT_EQ(t0.channel, 0x12);
    EXPECT_EQ(t0.key_shift, 0x8C);
    EXPECT_EQ(t0.step_shift, 0xFE);
    EXPECT_EQ(t0.mode, 1);
    EXPECT_EQ(field(t0.comment, 36), padded("LEAD IN SIX BYTES", 36));
    EXPECT_EQ(stored(t0), (Bytes{60, 100, 0x2C, 0x01, 0xE8, 0x03, 0xE7, 0, 0, 0, 0x40, 0x01, 0xFE, 0, 0, 0, 0, 0}));
    EXPECT_EQ(h.tracks[1].event_count, 1);
    EXPECT_EQ(h.tracks[1].length, 46u + 6 + 4);
    // The track after the odd one starts right after its passed-over bytes.
    EXPECT_EQ(h.tracks[2].channel, 2);
    EXPECT_EQ(stored(h.tracks[17]), (Bytes{0xFE, 0, 0, 0, 0, 0}));

    // A Recomposer 2 song loaded after it has nothing of it left.
    ASSERT_EQ(load_song(put("OLD.RCP", RcpBuilder().title("OLD").track({rcp_end()}).bytes()).c_str()), SONG_OK);
    EXPECT_EQ(h.form, RCP_FORM_2);
    EXPECT_EQ(field(h.gsd_b_name, 16), std::string(16, ' '));
    EXPECT_EQ(field(h.title, 128), padded("OLD", 64) + std::string(64, '\0'));
}

TEST_F(Rcp3ReaderTest, TrackCounts) {
    struct Case {
        uint16_t stored;
        int read;
        bool left_out;
    };
    // 18 (.G18) and 36 (.G36) as they are, and the other values that occur:
    // as many as the file says up to the 36 the player holds.
    const Case cases[] = {{18, 18, false}, {36, 36, false}, {0, 0, false}, {20, 20, false}, {40, 36, true}, {300, 36, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        RcpBuilder b;
        b.rcp3().track_count(c.stored).fill_tracks(false);
        // Only the tracks that are read are in the file: the others are never looked at.
        for (int t = 0; t < c.read; t++) b.track({rcp_note(static_cast<uint8_t>(t), 1, 1, 1), rcp_end()});
        ASSERT_EQ(load_rcp_song(put("N.G36", b.bytes()).c_str()), SONG_OK);
        EXPECT_EQ(rcp_header.rcp_track_count, c.read);
        EXPECT_EQ(rcp_header.stored_track_count, c.stored);
        EXPECT_EQ(rcp_tracks_left_out(), c.left_out);
        EXPECT_EQ(song_track_count(), c.read);
        if (c.read > 0) EXPECT_EQ(rcp_header.tracks[c.read - 1].events[0], c.read - 1);
    }
}

TEST_F(Rcp3ReaderTest, Failures) {
    const Bytes good = RcpBuilder().rcp3().track({rcp_note(60, 10, 5, 100), rcp_end()}).bytes();
    auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + static_cast<long>(n)); };
    RcpTrackDef too_long;
    too_long.events = {rcp_end()};
    too_long.length = 2000;
    RcpTrackDef short_size;  // below the header's 46 bytes: wraps past any file
    short_size.length = 40;
    RcpTrackDef huge;  // a 32-bit size far past the end
    huge.length = 0xFFFFFFF0;
    Bytes not_rcp3 = good;
    not_rcp3[30] = '1';  // "RCP3.1"
    struct Case {
        const char* name;
        Bytes file;
        int result;
    };
    const Case cases[] = {
        {"signature cut after its first 28 bytes", cut(30), SONG_E_SHORT},
        {"another version in the signature", not_rcp3, SONG_E_KIND},
        {"ends inside the memo", cut(0x100), SONG_E_SHORT},
        {"ends before the track count", cut(0x208), SONG_E_SHORT},
        {"ends inside the header values", cut(0x20D), SONG_E_SHORT},
        {"ends inside the control-file names", cut(0x2B0), SONG_E_SHORT},
        {"ends inside the user exclusives", cut(0xC00), SONG_E_SHORT},
        {"ends before the first track", cut(0xC98), SONG_E_SHORT},
        {"ends inside a track size", cut(0xC98 + 2), SONG_E_SHORT},
        {"ends inside a track header", cut(0xC98 + 20), SONG_E_SHORT},
        {"ends inside an event area", cut(0xC98 + 46 + 8), SONG_E_SHORT},
        {"ends before the last track", cut(good.size() - 52), SONG_E_SHORT},
        {"track longer than the file", RcpBuilder().rcp3().track(too_long).bytes(), SONG_E_SHORT},
        {"track size below its header", RcpBuilder().rcp3().track(short_size).bytes(), SONG_E_SHORT},
        {"track size near 4 GB", RcpBuilder().rcp3().track(huge).bytes(), SONG_E_SHORT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = put("F.G36", c.file);
        EXPECT_EQ(load_rcp_song(path.c_str()), c.result);
        EXPECT_EQ(m.heap_used, 0u) << "a failed load keeps no buffer";
        EXPECT_EQ(dosfs_open_count(*m.dos), 0);
    }
    // The SMF reader takes what is neither form, and refuses it (code 5).
    EXPECT_EQ(song_load_failure_code(load_song(put("X.G36", not_rcp3).c_str())), 5);
    // More events than a 16-bit index reaches: too much for one track.
    RcpTrackDef many;
    many.extra = Bytes(6 * (RCP_MAX_EVENTS + 1), 0);
    EXPECT_EQ(load_rcp_song(put("MANY.G36", RcpBuilder().rcp3().track(many).bytes()).c_str()), SONG_E_MEMORY);
    m.heap_limit = 40;
    EXPECT_EQ(load_rcp_song(put("G.G36", good).c_str()), SONG_E_MEMORY);
    m.heap_limit = 0;
    EXPECT_EQ(m.heap_used, 0u);
}

}  // namespace
