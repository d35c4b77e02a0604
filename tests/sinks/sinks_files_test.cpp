// The recording sinks: the SMF recording's exact bytes and times, and the
// byte log's format.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sinks/sink_log.h"
#include "sinks/sink_smf.h"
#include "sinks/sinks.h"
#include "temp_folder.h"

namespace {

struct Timed {
    MidiLine line;
    MachineTime at;
    std::vector<uint8_t> bytes;
};

// The bytes reach the sink through a router, as the machine sends them;
// the lines end with the script.
void feed(MidiSink& sink, const std::vector<Timed>& script) {
    SinkRouter router;
    for (int i = 0; i < MIDI_LINE_COUNT; ++i) sinks_route(router, static_cast<MidiLine>(i), &sink);
    for (const Timed& t : script) {
        for (uint8_t b : t.bytes) sinks_put(router, t.line, b, t.at);
    }
    sinks_end_lines(router);
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

const MachineTime kHalfUs = TIME_UNITS_PER_US / 2;

bool contains(const std::vector<uint8_t>& hay, const std::vector<uint8_t>& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// Every byte the lines sent comes back from its module's track at its
// microsecond: channel messages (running status kept), an exclusive, and
// what an SMF cannot hold as an event of its own (a stray data byte, a
// clock inside a note-off, a module select).
TEST(SmfSink, EveryByteComesBackFromItsModulesTrackAtItsMicrosecond) {
    TempFile path("sinks_record.mid");
    SmfSink sink(std::fopen(path.c_str(), "wb"));
    feed(sink, {
        {MIDI_LINE_SMPU_A, time_from_us(1000), {0x90, 0x3C, 0x64}},
        {MIDI_LINE_SMPU_B, time_from_us(1500), {0xC1, 0x05}},
        {MIDI_LINE_SMPU_A, time_from_us(2000) + kHalfUs, {0x3C, 0x00}},  // running status
        {MIDI_LINE_MPU98, time_from_us(3000), {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}},
        {MIDI_LINE_SB16, time_from_us(3500), {0xF8}},
        {MIDI_LINE_SERIAL, time_from_us(4000), {0xF5, 0x02, 0x92, 0x40, 0x7F}},
        {MIDI_LINE_MPU98, time_from_us(4200), {0x45}},  // no running status on this line
        {MIDI_LINE_SMPU_A, time_from_us(4500), {0x80}},
        {MIDI_LINE_SMPU_A, time_from_us(4600), {0xF8}},  // clock inside the note-off
        {MIDI_LINE_SMPU_A, time_from_us(4700), {0x3C, 0x00}},
        {MIDI_LINE_SMPU_A, time_from_us(4800), {0x3C, 0x00}},  // running status after a meta event
    });
    ASSERT_EQ(sink.finish(time_from_us(5000)), 0);
    const std::vector<uint8_t> file = read_file(path.path);

    std::vector<SmfRecorded> got;
    ASSERT_TRUE(smf_recording_read(file, &got)) << testing::PrintToString(file);
    const std::vector<SmfRecorded> want = {
        {0, 1000, {0x90, 0x3C, 0x64}},
        {0, 2000, {0x3C, 0x00}},
        {0, 3000, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}},
        {0, 4200, {0x45}},
        {0, 4500, {0x80, 0x3C, 0x00}},
        {0, 4600, {0xF8}},
        {0, 4800, {0x3C, 0x00}},
        {1, 1500, {0xC1, 0x05}},
        {1, 3500, {0xF8}},
        {1, 4000, {0xF5, 0x02}},
        {1, 4000, {0x92, 0x40, 0x7F}},
    };
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].module, want[i].module);
        EXPECT_EQ(got[i].us, want[i].us);
        EXPECT_EQ(got[i].bytes, want[i].bytes);
    }
    // The file's own forms: the header and tempo, running status in the
    // track, the stray byte in a sequencer-specific meta event, and the
    // marker before a running-status message the track cannot carry.
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 14),
              (std::vector<uint8_t>{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 3, 0x03, 0xE8}));
    EXPECT_TRUE(contains(file, {0x87, 0x68, 0x90, 0x3C, 0x64, 0x87, 0x68, 0x3C, 0x00}));
    EXPECT_TRUE(contains(file, {0xFF, 0x7F, 0x04, 0x7D, 'Q', 'R', 0x45}));
    EXPECT_TRUE(contains(file, {0xFF, 0x7F, 0x03, 0x7D, 'Q', 'S', 0x00, 0x80, 0x3C, 0x00}));
}

// A silence longer than one delta can hold (about 268 s at 1 us per tick)
// is bridged, not wrapped into a wrong time, and a message after it under
// running status comes back without the status the line never sent; a file
// that cannot seek (a pipe) gets the same file.
TEST(SmfSink, LongSilenceKeepsItsLength) {
    TempFile path("sinks_long.mid");
    SmfSink sink(std::fopen(path.c_str(), "wb"));
    feed(sink, {{MIDI_LINE_MPU98, time_from_us(300'000'000), {0x90, 0x3C, 0x64}},
                {MIDI_LINE_MPU98, time_from_us(600'000'000), {0x3C, 0x00}}});
    ASSERT_EQ(sink.finish(time_from_us(600'000'001)), 0);
    std::vector<SmfRecorded> got;
    ASSERT_TRUE(smf_recording_read(read_file(path.path), &got));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].us, 300'000'000);
    EXPECT_EQ(got[1].us, 600'000'000);
    EXPECT_EQ(got[1].bytes, (std::vector<uint8_t>{0x3C, 0x00}));

    TempFile piped("sinks_piped.mid");
    std::FILE* pipe = popen(("cat > '" + piped.path + "'").c_str(), "w");
    ASSERT_NE(pipe, nullptr);
    {
        SmfSink to_pipe(fdopen(dup(fileno(pipe)), "wb"));
        feed(to_pipe, {{MIDI_LINE_MPU98, time_from_us(300'000'000), {0x90, 0x3C, 0x64}},
                       {MIDI_LINE_MPU98, time_from_us(600'000'000), {0x3C, 0x00}}});
        ASSERT_EQ(to_pipe.finish(time_from_us(600'000'001)), 0);
    }
    pclose(pipe);
    EXPECT_EQ(read_file(piped.path), read_file(path.path));
}

// A full disk is told at once, while the song still plays, and once: by
// the SMF recording and by the byte log.
TEST(RecordingSinks, WriteFailureIsToldAtOnce) {
    for (bool smf : {true, false}) {
        SCOPED_TRACE(smf ? "smf" : "log");
        int told = 0;
        SinkFileWatch watch{"/dev/full", [](void* ctx, const char*) { ++*static_cast<int*>(ctx); }, &told};
        std::unique_ptr<MidiSink> sink;
        if (smf) {
            sink = std::make_unique<SmfSink>(std::fopen("/dev/full", "wb"), watch);
        } else {
            sink = std::make_unique<LogSink>(std::fopen("/dev/full", "wb"), watch);
        }
        std::vector<Timed> notes;
        for (int i = 0; i < 3; ++i) notes.push_back({MIDI_LINE_MPU98, time_from_us(i * 10), {0x90, 0x3C, 0x64}});
        feed(*sink, notes);
        EXPECT_EQ(told, 1);
        EXPECT_EQ(sink->finish(time_from_us(400'000)), SINK_E_WRITE);
        EXPECT_EQ(told, 1);
    }
}

TEST(LogSink, OneLinePerMessageWithTimeLineAndBytes) {
    TempFile path("sinks_bytes.log");
    LogSink sink(std::fopen(path.c_str(), "wb"));
    feed(sink, {
        {MIDI_LINE_SMPU_A, time_from_us(1234) + 567 * TIME_UNITS_PER_US / 1000 + 1, {0x90, 0x3C, 0x64}},
        {MIDI_LINE_SMPU_A, time_from_us(1300), {0x3C, 0x00}},
        {MIDI_LINE_SERIAL, time_from_us(2000), {0xF5, 0x02, 0xC1, 0x05}},
        {MIDI_LINE_MPU98, time_from_us(2100), {0x45}},
        {MIDI_LINE_SB16, time_from_us(123456789), {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
        {MIDI_LINE_SMPU_B, time_from_us(123456790), {0xB0, 0x07}},  // cut off by the end
    });
    ASSERT_EQ(sink.finish(time_from_us(123456800)), 0);
    std::vector<uint8_t> bytes = read_file(path.path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "      1234.567 us  SMPU_A  90 3C 64\n"
              "      1300.000 us  SMPU_A  (90) 3C 00\n"
              "      2000.000 us  SERIAL  F5 02  ; module 2\n"
              "      2000.000 us  SERIAL  C1 05\n"
              "      2100.000 us  MPU98   45  ; dropped\n"
              " 123456789.000 us  SB16    F0 7E 7F 09 01 F7\n"
              " 123456790.000 us  SMPU_B  B0 07  ; dropped\n");
}

TEST(LogSink, UnwritableFileIsAFailure) {
    LogSink sink(std::fopen("/dev/full", "wb"));
    feed(sink, {{MIDI_LINE_MPU98, 0, std::vector<uint8_t>(10000, 0xF8)}});
    EXPECT_EQ(sink.finish(0), SINK_E_WRITE);
}

// Feeds a log, or an SMF recording, to a pipe nobody reads: its reader
// stopped (far more than a pipe holds; ends with 0 when the recording ended
// as failed, and in time: the alarm), or went away (one message, whose
// failure is told as it comes; the SMF's head already goes at the start).
template <class Sink>
void feed_unread_pipe(bool reader_gone) {
    alarm(10 + 2 * SINK_READER_WAIT_MS / 1000);
    int fds[2];
    if (pipe(fds) != 0) std::_Exit(2);
    if (reader_gone) {
        signal(SIGPIPE, SIG_IGN);  // as the player has it: the write fails
        close(fds[0]);
    }
    Sink sink(fdopen(fds[1], "w"), SinkFileWatch{"PIPE"});
    const uint8_t on[] = {0x90, 0x3C, 0x64};
    for (int i = 0; i < (reader_gone ? 1 : 100'000); ++i) {
        const MachineTime at = static_cast<MachineTime>(i) * TIME_UNITS_PER_MS;
        sink.take(MidiMessage{MIDI_MSG_CHANNEL, 0, false, on, 3, at, at});
    }
    if (reader_gone) std::_Exit(0);
    std::_Exit(sink.finish(100'000 * TIME_UNITS_PER_MS) != 0 ? 0 : 1);
}

// The recording ends as failed, and says why, instead of holding the sink
// (and the exit) for good or going on unsaid.
TEST(RecordingSinks, AReaderThatStopsOrGoesEndsTheRecording) {
    EXPECT_EXIT(feed_unread_pipe<LogSink>(false), ::testing::ExitedWithCode(0), "writing PIPE failed \\(Resource");
    EXPECT_EXIT(feed_unread_pipe<LogSink>(true), ::testing::ExitedWithCode(0), "writing PIPE failed \\(Broken pipe");
    EXPECT_EXIT(feed_unread_pipe<SmfSink>(false), ::testing::ExitedWithCode(0), "writing PIPE failed \\(Resource");
    EXPECT_EXIT(feed_unread_pipe<SmfSink>(true), ::testing::ExitedWithCode(0), "writing PIPE failed \\(Broken pipe");
}

}  // namespace
