// A sim machine with recorded MIDI lines and drive A on a fresh folder, for
// control-file transfers: the song's header names and the files beside the
// song are set by the test, and what reaches the lines is cut into messages.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "../midi_out/midi_fixture.h"
#include "midi_out/midi_open.h"
#include "pc98/dos/dos_fs.h"
#include "platform/console.h"
#include "sim/sim_screen.h"
#include "song/song.h"
#include "song_writer.h"
#include "temp_folder.h"
#include "transfer/control_file.h"

// One message as it reached a line: its bytes and when its first byte went.
struct LineMessage {
    Bytes bytes;
    MachineTime at;
    MachineTime end;  // when its last byte went
};

// Roland DT1 of a model: F0 41 10 model 12, address, data, checksum, F7.
inline Bytes dt1(uint8_t model, uint8_t aH, uint8_t aM, uint8_t aL, const Bytes& data) {
    Bytes out = {0xF0, 0x41, 0x10, model, 0x12, aH, aM, aL};
    unsigned sum = aH + aM + aL;
    for (uint8_t d : data) {
        out.push_back(d);
        sum += d;
    }
    out.push_back(static_cast<uint8_t>((0u - sum) & 0x7F));
    out.push_back(0xF7);
    return out;
}

class TransferTest : public MidiTest {
protected:
    void SetUp() override {
        MidiTest::SetUp();
        ASSERT_FALSE(temp.path.empty());
        dosfs_map_drive(*m.dos, 0, temp.path);
        std::memset(rcp_header.cm6_name, ' ', sizeof rcp_header.cm6_name);
        std::memset(rcp_header.gsd_name, ' ', sizeof rcp_header.gsd_name);
    }

    void TearDown() override {
        EXPECT_EQ(dosfs_open_count(*m.dos), 0) << "a file was left open";
        EXPECT_EQ(m.heap_used, queue_bytes) << "the image buffer was not freed";
        MidiTest::TearDown();
    }

    // The MPU-PC98 as port A and, when dual, the SB16 as port B.
    void open_ports(bool dual) {
        open_mpu98_and_sb16(dual);
        if (HasFatalFailure()) return;
        queue_bytes = m.heap_used;
    }

    // Writes bytes as A:\name (the host folder's file name).
    void put(const std::string& name, const Bytes& bytes) {
        ASSERT_TRUE(write_host_file(temp.path + "/" + name, bytes));
    }

    // Copies a 12-byte header name ("SONG    .CM6").
    static void set_name(char* field, const char* name) { std::memcpy(field, name, 12); }

    // The line's bytes cut into messages: a status byte starts one, F7 ends
    // an exclusive one, data bytes after a channel message join it.
    std::vector<LineMessage> messages_on(MidiLine line) const {
        std::vector<LineMessage> out;
        bool open_exclusive = false;
        for (const TapEntry& e : tap) {
            if (e.line != line) continue;
            bool starts = e.byte >= 0x80 && e.byte != 0xF7;
            if (starts || out.empty() || (!open_exclusive && out.back().bytes.front() == 0xF0)) {
                out.push_back({{}, e.at, e.at});
            }
            out.back().bytes.push_back(e.byte);
            out.back().end = e.at;
            if (e.byte == 0xF0) open_exclusive = true;
            if (e.byte == 0xF7) open_exclusive = false;
        }
        return out;
    }

    std::string banner() const { return sim_screen_text_at(m, 3, 3, 16); }

    TempFolder temp;
    uint64_t queue_bytes = 0;
};
