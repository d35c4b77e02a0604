// A Recomposer 3 song that uses what a Recomposer 2 song cannot hold (steps
// and gates above 255, a timebase of 480, a tempo ratio above 255, a GSD
// file for each port) and a user exclusive of 24 codes after its memo,
// rendered to a byte log by quelp-render and checked against a reading of
// the file written here, from the file's layout alone, that shares no code
// with the player.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "render_fixture.h"
#include "song_writer.h"

namespace {

uint32_t le16(const Bytes& b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t le32(const Bytes& b, size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }

struct Message {
    double us;         // from the first note of the song
    std::string port;  // "A" or "B"
    Bytes bytes;
};

// What the file says is played: notes (on at their tick, off gate ticks
// later), user exclusives expanded from their definitions, at the times the
// tempo changes give, for the few commands this song uses.
std::vector<Message> read_song(const Bytes& f) {
    const double timebase = le16(f, 0x20A);
    const double tempo = le16(f, 0x20C);
    const uint32_t tracks = le16(f, 0x208);
    struct Timed {
        uint32_t tick;
        int order;
        std::string port;
        Bytes bytes;
    };
    std::vector<Timed> timed;
    std::map<uint32_t, double> ratio_at{{0, 64}};
    size_t at = 0xC98;
    for (uint32_t t = 0; t < tracks; t++) {
        const uint32_t size = le32(f, at);
        const uint8_t channel = f[at + 6];
        const std::string port = channel & 0x10 ? "B" : "A";
        uint32_t tick = 0;
        for (size_t e = at + 46; e + 6 <= at + size; e += 6) {
            const uint8_t command = f[e];
            const uint8_t value2 = f[e + 1];
            const uint32_t step = le16(f, e + 2);
            const uint32_t value1 = le16(f, e + 4);
            const auto status = static_cast<uint8_t>(0x90 | (channel & 0x0F));
            if (command < 0x80) {
                timed.push_back({tick, 1, port, {status, command, value2}});
                timed.push_back({tick + value1, 0, port, {status, command, 0}});
            } else if (command >= 0x90 && command <= 0x97) {
                // 24 codes after 24 bytes of memo; 80 and 81 the values, 83
                // starts the sum, 84 sends it, F7 ends.
                const size_t def = 0xB18 + (command - 0x90) * 48 + 24;
                Bytes m{0xF0};
                unsigned sum = 0;
                bool summing = false;
                for (size_t i = 0; i < 24; i++) {
                    uint8_t c = f[def + i];
                    if (c == 0xF7) break;
                    if (c == 0x83) {
                        summing = true;
                        continue;
                    }
                    if (c == 0x84) {
                        m.push_back(static_cast<uint8_t>((0x80 - (sum & 0x7F)) & 0x7F));
                        summing = false;
                        continue;
                    }
                    const uint8_t byte = c == 0x80 ? static_cast<uint8_t>(value1) : c == 0x81 ? value2 : c;
                    m.push_back(byte);
                    if (summing) sum += byte;
                }
                m.push_back(0xF7);
                timed.push_back({tick, 1, port, m});
            } else if (command == 0xE7) {
                ratio_at[tick] = value1;
            } else if (command == 0xFE) {
                break;
            }
            tick += step;
        }
        at += size;
    }
    // Ticks to microseconds through the tempo map.
    auto us_at = [&](uint32_t tick) {
        double us = 0;
        uint32_t from = 0;
        double ratio = 64;
        for (auto [change, r] : ratio_at) {
            if (change >= tick) break;
            us += (change - from) * 60e6 / (tempo * ratio / 64 * timebase);
            from = change;
            ratio = r;
        }
        return us + (tick - from) * 60e6 / (tempo * ratio / 64 * timebase);
    };
    std::vector<Message> out;
    for (const Timed& t : timed) out.push_back({us_at(t.tick), t.port, t.bytes});
    std::stable_sort(out.begin(), out.end(), [](const Message& a, const Message& b) { return a.us < b.us; });
    return out;
}

struct LogLine {
    double us;
    std::string port;
    Bytes bytes;
};

std::vector<LogLine> read_log(const std::string& path) {
    std::vector<LogLine> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        LogLine l;
        std::string unit, port;
        s >> l.us >> unit >> port;
        l.port = port.substr(port.size() - 1);  // SMPU_A: "A"
        unsigned byte;
        while (s >> std::hex >> byte) l.bytes.push_back(static_cast<uint8_t>(byte));
        lines.push_back(l);
    }
    return lines;
}

Bytes gsd_file(uint8_t master_volume) {
    Bytes image(2673, 0);
    image[0x24] = master_volume;
    return image;
}

class RenderRcp3Test : public RenderTest {};

TEST_F(RenderRcp3Test, PlaysWhatTheFileSaysBeyondWhatRecomposer2Holds) {
    RcpTrackDef a;  // port A: a step and gate above 255, then five times the tempo
    a.channel = 0x00;
    a.events3 = {rcp3_note(60, 600, 500, 100), rcp3_event(0xE7, 0, 0, 320), rcp3_note(62, 960, 700, 90),
                 rcp3_event(0xE7, 0, 0, 64), rcp3_event(0xFE)};
    RcpTrackDef b;  // port B: the user exclusive, then a gate across the tempo change
    b.channel = 0x11;
    b.events3 = {rcp3_event(0x90, 0x06, 300, 0x05), rcp3_note(70, 400, 1200, 80), rcp3_event(0xFE)};
    // 23 codes and a 24th that sends the checksum: only a definition read
    // whole, from its first code on, sends it right.
    Bytes ux = {0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x00, 0x7F, 0x80, 0x81};
    for (uint8_t i = 1; ux.size() < 23; i++) ux.push_back(i);
    ux.push_back(0x84);
    const Bytes song = RcpBuilder()
                           .rcp3()
                           .timebase(480)
                           .tempo(120)
                           .gsd("PORTA.GSD")
                           .gsd_b("PORTB.GSD")
                           .user_exclusive(0, ux)
                           .track_count(2)
                           .track(a)
                           .track(b)
                           .bytes();
    ASSERT_TRUE(write_host_file(dir + "/WIDE.G36", song));
    ASSERT_TRUE(write_host_file(dir + "/PORTA.GSD", gsd_file(0x11)));
    ASSERT_TRUE(write_host_file(dir + "/PORTB.GSD", gsd_file(0x22)));
    RenderRun run = run_render("env -i PATH=/usr/bin:/bin", "-N WIDE.G36 --out out.log --quiet");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<LogLine> log = read_log(dir + "/out.log");

    // Each GSD file went to its own port, after a GS reset of that port alone.
    std::map<std::string, int> resets;
    std::map<std::string, std::vector<uint8_t>> volumes;
    const Bytes gs_reset = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
    for (const LogLine& l : log) {
        if (l.bytes == gs_reset) resets[l.port]++;
        const Bytes volume_head = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04};
        if (l.bytes.size() == 11 && std::equal(volume_head.begin(), volume_head.end(), l.bytes.begin())) {
            volumes[l.port].push_back(l.bytes[8]);
        }
    }
    EXPECT_EQ(resets["A"], 1);
    EXPECT_EQ(resets["B"], 1);
    EXPECT_EQ(volumes["A"], std::vector<uint8_t>{0x11});
    EXPECT_EQ(volumes["B"], std::vector<uint8_t>{0x22});

    // The song itself: the notes and the user exclusive, in order on each
    // port, each at its time within the timer's rounding (0.5 %) and a tick.
    const std::vector<Message> expected = read_song(song);
    ASSERT_EQ(expected.size(), 7u);
    std::vector<LogLine> played;
    for (const LogLine& l : log) {
        if (l.bytes.empty()) continue;
        const bool note = (l.bytes[0] & 0xF0) == 0x90;
        const bool user = l.bytes.size() > 8 && l.bytes[0] == 0xF0 && l.bytes[8] == 0x05;
        if (note || user) played.push_back(l);
    }
    ASSERT_EQ(played.size(), expected.size()) << run.out;
    const double start = played[0].us;
    for (const char* port : {"A", "B"}) {
        std::vector<const Message*> want;
        std::vector<const LogLine*> got;
        for (const Message& m : expected)
            if (m.port == port) want.push_back(&m);
        for (const LogLine& l : played)
            if (l.port == port) got.push_back(&l);
        ASSERT_EQ(got.size(), want.size()) << "port " << port;
        for (size_t i = 0; i < want.size(); i++) {
            SCOPED_TRACE(std::string("port ") + port + " message " + std::to_string(i));
            EXPECT_EQ(got[i]->bytes, want[i]->bytes);
            EXPECT_NEAR(got[i]->us - start, want[i]->us, want[i]->us * 0.005 + 1100);
        }
    }
}

}  // namespace
