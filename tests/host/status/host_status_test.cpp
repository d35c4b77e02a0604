// The host's status line and channel meters, made from what the machine
// shows while the real player runs on the sim machine: elapsed time with the
// pause left out, PAUSED while HOME CLR holds, the loop count of a repeated
// song, the meters after a note on port B; and the English exit line.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/quelp_run.h"
#include "config/config.h"
#include "host/host_reports.h"
#include "host/status/exit_line.h"
#include "host/status/play_watch.h"
#include "host/status/status_line.h"
#include "host/terminal/host_layout.h"
#include "key_codes.h"
#include "pc98/dos/dos_fs.h"
#include "platform/machine_install.h"
#include "sim_fixture.h"
#include "sinks/channel_meters.h"
#include "sinks/sinks.h"
#include "song_writer.h"
#include "temp_folder.h"

namespace {

constexpr int64_t SECOND_US = 1'000'000;

class HostStatusTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_FALSE(temp.path.empty());
        std::string palettes;
        for (int n = 1; n <= 16; ++n) palettes += "PALETTE" + std::to_string(n) + " = 000\n";
        std::ofstream(temp.path + "/QUELP.CFG", std::ios::binary) << palettes;
        dosfs_map_drive(*m.dos, 0, temp.path);
        play_watch_attach(m, &watch);
        channel_meters_reset(meters);
        bus_connect_midi(m.bus, sinks_tap(router), sinks_router_line_connected(router, MIDI_LINE_SERIAL));
        router.observer = MidiObserver{&HostStatusTest::seen, this};
        m.time_limit = time_from_us(60 * SECOND_US);
    }
    void TearDown() override {
        config_release();
        play_watch_attach(m, nullptr);
        SimTest::TearDown();
    }
    void put_song(const std::string& name, const Bytes& bytes) {
        std::ofstream(temp.path + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Every note-on, and the sound-off of a pause, takes a look at the status
    // line as it reads at that machine time.
    static void seen(void* ctx, const MidiMessage& message) {
        auto* self = static_cast<HostStatusTest*>(ctx);
        channel_meters_message(self->meters, message);
        if (message.kind != MIDI_MSG_CHANNEL) return;
        const uint8_t type = message.bytes[0] & 0xF0;
        const bool note_on = type == 0x90 && message.bytes[2] > 0;
        const bool sound_off = type == 0xB0 && message.bytes[1] == 123 && message.stream == MIDI_STREAM_SMPU_A &&
                               (message.bytes[0] & 0x0F) == 0 && play_watch_paused(self->watch) &&
                               self->watch.repeats == 1 && play_watch_elapsed(self->watch, message.at) < time_from_us(6 * SECOND_US);
        if (!note_on && !sound_off) return;
        self->status.push_back(status_line_text(self->watch, self->length, "", message.at));
        if (note_on && message.stream == MIDI_STREAM_SMPU_B) self->meter_text = meter_lines(self->meters, message.at, true);
    }

    TempFolder temp;
    PlayWatch watch;
    ChannelMeters meters;
    SinkRouter router;
    SongLength length{true, 6.5, 0, 0, false};
    std::vector<std::string> status;
    std::vector<std::string> meter_text;
};

// Division 96 at 120 beats per minute: 192 ticks a second.
Bytes six_second_song() {
    std::vector<SmfItem> items;
    for (int i = 0; i < 5; ++i) {
        items.push_back(delta(i == 0 ? 96 : 144));  // notes at 0.5, 1.5, ... 4.5 s
        items.push_back(note_on(0, static_cast<uint8_t>(60 + i), 100));
        items.push_back(delta(48));
        items.push_back(note_off(0, static_cast<uint8_t>(60 + i)));
    }
    items.push_back(delta(144));
    items.push_back(meta(0x21, {0x01}));  // the track goes to port B
    items.push_back(delta(0));
    items.push_back(program(9, 24));
    items.push_back(delta(0));
    items.push_back(note_on(9, 38, 110));  // 5.5 s: channel 10 of port B
    items.push_back(delta(96));
    items.push_back(note_off(9, 38));
    items.push_back(delta(96));
    items.push_back(end_of_track());
    return SmfBuilder().format(0).division(96).track(track_bytes(items)).bytes();
}

TEST_F(HostStatusTest, ElapsedTimePauseAndLoopsFollowTheMachine) {
    put_song("SONG.MID", six_second_song());
    m.press_key_at_us(2'700'000, KEY_HOME_CLR);
    m.press_key_at_us(4'700'000, KEY_HOME_CLR);
    m.press_key_at_us(12'900'000, KEY_ESC);  // in the second pass, after its third note
    QuelpRun run = run_quelp({"-SMPUA", "-SMPUB", "-R", "SONG.MID"});
    EXPECT_EQ(run.code, 10);
    const std::vector<std::string> expected = {
        "0:00 / 0:06  SONG.MID",         "0:01 / 0:06  SONG.MID",         "PAUSED  0:02 / 0:06  SONG.MID",
        "0:02 / 0:06  SONG.MID",         "0:03 / 0:06  SONG.MID",         "0:04 / 0:06  SONG.MID",
        "0:05 / 0:06  SONG.MID",         "0:00 / 0:06  loop 2  SONG.MID", "0:01 / 0:06  loop 2  SONG.MID", "0:02 / 0:06  loop 2  SONG.MID",
    };
    EXPECT_EQ(status, expected);
    // While the note on channel 10 of port B sounds: velocity 110 is 69 of 80 eighths, program 25.
    ASSERT_EQ(meter_text.size(), static_cast<size_t>(METERS_HEIGHT));
    EXPECT_EQ(meter_text[0], "A S-MPU A           B S-MPU B        ");
    EXPECT_EQ(meter_text[10], "10            " + std::string(3, ' ') + "   10 \u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u258b   25");
    EXPECT_EQ(meter_text[1].substr(0, 3), " 1 ");
    // ESC ends a song quietly: no exit line.
    EXPECT_EQ(host_exit_line(watch, run.code), "");
}

TEST_F(HostStatusTest, ExitLineNamesTheFileInEnglish) {
    put_song("TEXT.MID", Bytes(600, 'x'));
    struct Case {
        std::vector<std::string> words;
        int code;
        const char* line;
    } cases[] = {
        {{"-MPU", "MISSING.MID"}, 2, "quelp: MISSING.MID: file not found"},
        {{"-MPU", "TEXT.MID"}, 5, "quelp: TEXT.MID: not a Recomposer or Standard MIDI File"},
        {{"-MPU", "A:\\EMPTY\\*"}, 2, "quelp: A:\\EMPTY\\*: no song file found"},
    };
    std::filesystem::create_directory(temp.path + "/EMPTY");
    // A file that is there but may not be read is one that cannot be read.
    std::vector<Case> more(std::begin(cases), std::end(cases));
    if (geteuid() != 0) {  // the superuser reads any file
        put_song("LOCKED.MID", Bytes(600, 'x'));
        chmod((temp.path + "/LOCKED.MID").c_str(), 0);
        more.push_back({{"-MPU", "LOCKED.MID"}, 3, "quelp: LOCKED.MID: the file could not be read (no permission to read it)"});
    }
    for (const Case& c : more) {
        SCOPED_TRACE(c.line);
        watch = PlayWatch{};
        watch.run_pattern = c.words.back().back() == '*' ? c.words.back() + ".*" : "";
        m.transcript.clear();
        QuelpRun run = run_quelp(c.words);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(host_exit_line(watch, run.code), c.line);
        config_release();
    }
    // Without QUELP.CFG beside the program: code 10 with its own line.
    std::filesystem::remove(temp.path + "/QUELP.CFG");
    watch = PlayWatch{};
    QuelpRun run = run_quelp({"-MPU", "MISSING.MID"});
    EXPECT_EQ(run.code, 10);
    EXPECT_EQ(host_exit_line(watch, run.code), "quelp: A:\\QUELP.CFG: not found (QUELP.CFG belongs beside the program)");
}

// With every file handle taken, the file that could not be opened is named
// with the reason: QUELP.CFG (its code 10), or a song (code 3).
TEST_F(HostStatusTest, ExitLineTellsTooManyOpenFiles) {
    std::vector<uint16_t> held;
    uint16_t h;
    while (dosfs_open(*m.dos, "A:\\QUELP.CFG", &h) == DOS_OK) held.push_back(h);
    QuelpRun run = run_quelp({"-MPU", "ONE.MID"});
    EXPECT_EQ(run.code, 10);
    EXPECT_EQ(host_exit_line(watch, run.code), "quelp: A:\\QUELP.CFG: too many open files");
    for (uint16_t k : held) dosfs_close(*m.dos, k);

    PlayWatch song;
    play_watch_open(song, "ONE.MID", temp.path + "/ONE.MID", DOS_E_TOO_MANY_FILES, 0);
    EXPECT_EQ(host_exit_line(song, 3), "quelp: ONE.MID: too many open files");
}

// The loaders open a song once each (the same song), the filer reads titles
// without loading: only a song loaded and never played counts as skipped.
TEST(PlayWatch, OnlyASongLoadedAndNotPlayedIsSkipped) {
    SimMachine sim_machine;
    machine_install(&sim_machine);
    PlayWatch w;
    play_watch_open(w, "A.RCP", "/a", DOS_OK, 5);  // a title read: no seek to the end
    play_watch_close(w, 5);
    play_watch_open(w, "B.RCP", "/b", DOS_OK, 6);  // the Recomposer loader ...
    play_watch_seek_end(w, 6);
    play_watch_open(w, "B.RCP", "/b", DOS_OK, 7);  // ... then the SMF loader: B is no song
    play_watch_seek_end(w, 7);
    EXPECT_TRUE(w.skipped.empty());
    play_watch_open(w, "C.MID", "/c", DOS_E_FILE_NOT_FOUND, 0);
    EXPECT_EQ(w.skipped, "B.RCP");
    EXPECT_STREQ(w.skipped_why, "not a Recomposer or Standard MIDI File");
    play_watch_open(w, "D.MID", "/d", DOS_OK, 8);
    play_watch_seek_end(w, 8);
    EXPECT_EQ(w.skipped, "C.MID");
    EXPECT_STREQ(w.skipped_why, "file not found");
    play_watch_timer(w, 0, true, true);
    EXPECT_EQ(w.song, "D.MID");
    EXPECT_EQ(w.song_host, "/d");
    EXPECT_EQ(w.plays, 1u);
    EXPECT_EQ(play_watch_run_position(w), 3u);  // B and C were the run's first two songs
    machine_install(nullptr);
}

// A list from the command line: its place goes with the song the line
// names, so while the next song loads the last one keeps its own place.
TEST(PlayWatch, AListsPlaceIsTheShownSongs) {
    PlayWatch w;
    w.run_songs = {"A.MID", "B.MID", "A.MID"};
    w.song = "A:\\SONGS\\B.MID";
    w.run_place = 3;  // the next song is on its way
    EXPECT_EQ(play_watch_run_position(w), 2u);
    w.song = "A:\\SONGS\\A.MID";  // it opened: the same file twice in the list is its third place
    EXPECT_EQ(play_watch_run_position(w), 3u);
    w.run_place = 1;
    EXPECT_EQ(play_watch_run_position(w), 1u);
}

// A filer run counts its songs from 1: a new run begins after the filer
// lists a folder (title reads with nothing playing), and a repeating run
// counts from 1 again when its first song comes back.
TEST(PlayWatch, AFilerRunCountsFromOne) {
    SimMachine sim_machine;
    machine_install(&sim_machine);
    PlayWatch w;
    uint16_t handle = 10;
    auto list_folder = [&] {
        for (const char* name : {"A.MID", "B.MID", "C.MID"}) {
            play_watch_open(w, name, name, DOS_OK, ++handle);
            play_watch_close(w, handle);
        }
    };
    auto play = [&](const char* name) {
        play_watch_open(w, name, name, DOS_OK, ++handle);
        play_watch_seek_end(w, handle);
        play_watch_close(w, handle);
        play_watch_timer(w, 0, true, false);
        const unsigned place = play_watch_run_position(w);
        play_watch_timer(w, 0, false, true);
        return place;
    };
    list_folder();
    EXPECT_EQ(play("B.MID"), 1u);  // Enter on one song, Space
    list_folder();
    EXPECT_EQ(play_watch_run_position(w), 1u) << "the ended song keeps its place until the next run";
    EXPECT_EQ(play("A.MID"), 1u);  // two marked songs, repeat on
    EXPECT_EQ(play("C.MID"), 2u);
    EXPECT_EQ(play("A.MID"), 1u);
    EXPECT_EQ(play("C.MID"), 2u);
    machine_install(nullptr);
}

// A song file without extension is the song once the player loads it; a
// file without extension that is only opened, or fails to open (a control
// file a song names), is neither the song nor a skipped one.
TEST(PlayWatch, AFileWithoutExtensionIsTheSongOnceLoaded) {
    SimMachine sim_machine;
    machine_install(&sim_machine);
    PlayWatch w;
    play_watch_open(w, "A:\\SONGS\\NOEXT", "/songs/NOEXT", DOS_OK, 5);
    play_watch_seek_end(w, 5);
    play_watch_open(w, "A:\\SONGS\\SETUP", "/songs/SETUP", DOS_OK, 6);  // read, never loaded
    play_watch_close(w, 6);
    play_watch_open(w, "A:\\SONGS\\MISSING", "/songs/MISSING", DOS_E_FILE_NOT_FOUND, 0);
    play_watch_timer(w, 0, true, true);
    EXPECT_EQ(w.song, "A:\\SONGS\\NOEXT");
    EXPECT_EQ(w.song_host, "/songs/NOEXT");
    EXPECT_TRUE(w.skipped.empty()) << w.skipped;
    const std::string line = status_line_text(w, SongLength{true, 48.7, 0, 0, false}, "", 0);
    EXPECT_NE(line.find("0:48  NOEXT"), std::string::npos) << line;
    machine_install(nullptr);
}

// The player's file names are Shift-JIS: the status line shows them as the
// terminal's text, control bytes made visible.
TEST(StatusLine, ShiftJisNamesAreShownDecoded) {
    PlayWatch w;
    w.song = "A:\\SONGS\\\x8B\xC8.MID";  // 曲.MID
    w.plays = 1;
    w.skipped = "\x1B]2;X\x07.MID";
    w.skipped_why = "file not found";
    const std::string text = status_line_text(w, SongLength{}, "no output", 0);
    EXPECT_NE(text.find("  \u66F2.MID  "), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1B'), std::string::npos) << text;
    EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
}

// The status line is drawn again only when its text can have changed by
// time alone: walked a millisecond at a time, the text never changes before
// the time status_line_next_change gave, and always at it (a second played,
// the loop of a repeating song, the end of a skipped song's notice); a
// paused song gives no time at all.
// A song's end is seen a little after its length: up to a second over
// reads as the length; more, as a song that started again.
TEST(StatusLine, TheEndReadsAsTheLength) {
    struct Case {
        int played_ms;
        bool ended;
        const char* want;
        double began_s = 0;  // --start
    } cases[] = {
        {7'300, true, "ended  0:07 / 0:07"},
        {8'100, true, "ended  0:07 / 0:07"},
        {8'100, false, "0:07 / 0:07"},
        {6'900, false, "0:06 / 0:07"},
        {9'000, false, "0:09 / 0:07  loop 2"},
        // Begun past its end: the time over is no second pass.
        {9'000, true, "ended  0:09 / 0:07  SONG.MID", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.played_ms);
        PlayWatch w;
        w.song = "A:\\SONG.MID";
        w.plays = 1;
        w.started = true;
        w.armed = !c.ended;
        w.masked = c.ended;
        w.played = c.played_ms * TIME_UNITS_PER_MS;
        w.began_s = c.began_s;
        const std::string line = status_line_text(w, SongLength{true, 7.35, 0, 0, false}, "", 0);
        EXPECT_EQ(line.rfind(c.want, 0), 0u) << line;
    }
}

TEST(StatusLine, NextChangeIsWhenTheTextChanges) {
    struct Case {
        const char* what;
        SongLength length;
        bool skipped;
    };
    const Case cases[] = {
        {"length unknown", SongLength{}, false},
        {"repeats after an intro", SongLength{true, 0, 2.345, 4.321, true}, false},
        {"plays on past its length", SongLength{true, 3.7, 0, 0, false}, false},
        {"a skipped song's notice", SongLength{true, 30, 0, 0, false}, true},
    };
    const MachineTime ms = TIME_UNITS_PER_MS;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayWatch w;
        w.song = "A:\\SONG.MID";
        w.plays = 1;
        w.armed = w.started = true;
        w.masked = false;
        w.since = 500 * ms;  // played from 0.5 s
        if (c.skipped) {
            w.skipped = "A:\\B.MID";
            w.skipped_why = "file not found";
            w.skipped_at = 3'210 * ms;
        }
        MachineTime now = w.since;
        std::string shown = status_line_text(w, c.length, "", now);
        MachineTime next = status_line_next_change(w, c.length, now);
        int early = 0, missed = 0, changes = 0;
        for (; now < w.since + 20'000 * ms; now += ms) {
            const std::string text = status_line_text(w, c.length, "", now);
            if (now < next) {
                early += text != shown && now < next - TIME_UNITS_PER_US;  // rounding of a boundary aside
                continue;
            }
            missed += text == shown;  // a change foretold that did not come
            changes += text != shown;
            shown = text;
            next = status_line_next_change(w, c.length, now);
        }
        EXPECT_EQ(early, 0);
        EXPECT_EQ(missed, 0);
        EXPECT_GE(changes, 19);
        // Paused: the time played stands; a skipped song's notice still ends.
        w.masked = true;
        w.played = 1'000 * ms;
        w.skipped_at = now - 1'000 * ms;
        EXPECT_EQ(status_line_next_change(w, c.length, now), c.skipped ? w.skipped_at + STATUS_SKIP_SHOWN : INT64_MAX);
    }
}

// A sink's report while the PC-98 screen has the terminal waits until the
// terminal is given back (a line on standard error would land in the
// screen) and shows on the status line meanwhile; without the screen it is
// written at once.
TEST(HostReports, HeldWhileTheScreenHasTheTerminal) {
    SinkRouter r;
    host_reports_install(r);
    host_reports_screen(true);
    testing::internal::CaptureStderr();
    r.report(r.report_ctx, "quelp: writing /x failed (No space left on device)");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(host_reports_latest(), "writing /x failed (No space left on device)");
    testing::internal::CaptureStderr();
    host_reports_screen(false);
    r.report(r.report_ctx, "quelp: then this");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quelp: writing /x failed (No space left on device)\nquelp: then this\n");
    host_reports_install(r);
}

TEST(ChannelMeters, VelocityDecaysHeldNotesStayLitSoundOffEndsThem) {
    ChannelMeters meters;
    channel_meters_reset(meters);
    auto send = [&](Bytes bytes, int64_t ms, uint8_t stream) {
        channel_meters_message(meters, MidiMessage{MIDI_MSG_CHANNEL, stream, false, bytes.data(),
                                                   static_cast<uint32_t>(bytes.size()), time_from_us(ms * 1000)});
    };
    const ChannelMeter& c = meters.channel[MIDI_STREAM_SB16][3];
    send({0x93, 60, 120}, 0, MIDI_STREAM_SB16);
    EXPECT_EQ(channel_meter_level(c, 0), 120);
    EXPECT_EQ(channel_meter_level(c, time_from_us(METER_HALF_LIFE_MS * 1000)), 60);
    EXPECT_EQ(channel_meter_level(c, time_from_us(10 * METER_HALF_LIFE_MS * 1000)), 40);  // held: a third
    send({0x93, 60, 0}, 3000, MIDI_STREAM_SB16);  // note-on with velocity 0 ends it
    EXPECT_EQ(channel_meter_level(c, time_from_us(10 * METER_HALF_LIFE_MS * 1000)), 0);
    send({0x93, 61, 90}, 4000, MIDI_STREAM_SB16);
    send({0xB3, 123, 0}, 4000, MIDI_STREAM_SB16);  // all notes off
    EXPECT_EQ(c.held.load(), 0);
    send({0xC3, 40}, 4000, MIDI_STREAM_SB16);
    EXPECT_EQ(meter_view(c, time_from_us(4'000'000), true).program, "41");
    // Ports A and B are the first two streams that carried a message.
    send({0x90, 60, 1}, 5000, MIDI_STREAM_MPU98);
    MidiStream shown[2];
    channel_meters_shown(meters, shown);
    EXPECT_EQ(shown[0], MIDI_STREAM_SB16);
    EXPECT_EQ(shown[1], MIDI_STREAM_MPU98);
}

// The PC-98 screen never shares a cell with the status line or the meters.
TEST(HostLayout, ScreenStatusAndMetersNeverOverlap) {
    struct Case {
        int columns, rows;
        int status_row;  // -1: window title
        bool meters;
    } cases[] = {{80, 25, -1, false}, {80, 26, 25, false}, {118, 40, 32, false},
                 {120, 40, 32, true}, {200, 60, 42, true}, {80, 50, 28, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        HostLayout l = host_layout(c.columns, c.rows);
        EXPECT_EQ(l.status_row, c.status_row);
        EXPECT_EQ(l.meters, c.meters);
        EXPECT_GE(l.screen_left, 0);
        EXPECT_LE(l.screen_left + 80, c.columns);
        EXPECT_LE(l.screen_top + 25 + (l.status_row >= 0 ? 1 : 0), c.rows);
        if (!l.meters) continue;
        const bool right = l.meters_left >= l.screen_left + 80;
        const bool below = l.meters_top > l.screen_top + 25;
        EXPECT_TRUE(right || below);
        EXPECT_LE(l.meters_left + METERS_WIDTH, c.columns);
        EXPECT_LE(l.meters_top + METERS_HEIGHT, c.rows);
    }
}

}  // namespace
