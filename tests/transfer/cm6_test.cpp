// CM6 transfers as they reach the MIDI lines: the 102 blocks with their
// addresses and checksums, the pauses, the port, and the keys that stop it.
#include "machine_access.h"
#include "transfer/cm6.h"

#include "transfer_fixture.h"

namespace {

const Bytes kMt32Reset = {0xF0, 0x41, 0x10, 0x16, 0x12, 0x7F, 0x00, 0x00, 0x00, 0x01, 0xF7};

// An image whose bytes tell their offsets apart; the system area is zero.
Bytes cm6_image(size_t size = CM6_IMAGE_SIZE) {
    Bytes image(size);
    for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>((i * 7 + i / 128) & 0x7F);
    for (size_t i = 0x80; i < 0x80 + 23 && i < size; ++i) image[i] = 0;
    return image;
}

struct Block {
    uint32_t offset, length;
    uint8_t aH, aM, aL;
};

// The load order of a CM-64 image, written out address by address.
std::vector<Block> cm6_blocks() {
    std::vector<Block> b = {{0x0080, 23, 0x10, 0x00, 0x00}};
    for (uint32_t i = 0; i < 64; ++i) b.push_back({0x0E34 + 256 * i, 256, 0x08, static_cast<uint8_t>(2 * i), 0x00});
    b.push_back({0x0130, 256, 0x03, 0x01, 0x10});
    b.push_back({0x0230, 84, 0x03, 0x03, 0x10});
    b.push_back({0x00A0, 144, 0x03, 0x00, 0x00});
    const uint8_t timbre_temp[8][2] = {{0x00, 0x00}, {0x01, 0x76}, {0x03, 0x6C}, {0x05, 0x62},
                                       {0x07, 0x58}, {0x09, 0x4E}, {0x0B, 0x44}, {0x0D, 0x3A}};
    for (uint32_t i = 0; i < 8; ++i) b.push_back({0x0284 + 246 * i, 246, 0x04, timbre_temp[i][0], timbre_temp[i][1]});
    for (uint32_t i = 0; i < 8; ++i) b.push_back({0x0A34 + 128 * i, 128, 0x05, static_cast<uint8_t>(i), 0x00});
    b.push_back({0x4E34, 189, 0x50, 0x00, 0x00});
    const uint8_t pcm[16][2] = {{0x00, 0x00}, {0x01, 0x18}, {0x02, 0x30}, {0x03, 0x48}, {0x04, 0x60}, {0x05, 0x78},
                                {0x07, 0x10}, {0x08, 0x28}, {0x09, 0x40}, {0x0A, 0x58}, {0x0B, 0x70}, {0x0D, 0x08},
                                {0x0E, 0x20}, {0x0F, 0x38}, {0x10, 0x50}, {0x11, 0x68}};
    for (uint32_t i = 0; i < 16; ++i) b.push_back({0x4EB2 + 152 * i, 152, 0x51, pcm[i][0], pcm[i][1]});
    b.push_back({0x5832, 17, 0x52, 0x00, 0x00});
    return b;
}

Bytes block_message(const Bytes& image, const Block& b) {
    Bytes data(image.begin() + b.offset, image.begin() + b.offset + b.length);
    return dt1(0x16, b.aH, b.aM, b.aL, data);
}

class Cm6Test : public TransferTest {};

TEST_F(Cm6Test, ControlFilePathBesideTheSong) {
    struct Case {
        const char* song;
        const char* name;
        const char* path;  // null: refused
    };
    const Case cases[] = {
        {"A:\\MUSIC\\SONG.RCP", "SONG    .CM6", "A:\\MUSIC\\SONG.CM6"},
        {"SONG.RCP", "SONG    .CM6", "SONG.CM6"},
        {"B:SONG.RCP", "S O N G.CM6 ", "B:SONG.CM6"},
        // 0x83 0x5C is one double-byte character, not a separator.
        {"A:\\D\x83\x5C.RCP", "\x83\x5C" "A     .CM6", "A:\\\x83\x5C" "A.CM6"},
        {"A:\\SONG.RCP", "..\\X    .CM6", nullptr},
        {"A:\\SONG.RCP", "C:X     .CM6", nullptr},
        {"A:\\SONG.RCP", "\0\0\0\0\0\0\0\0\0\0\0\0", nullptr},
        {"A:\\1234567\\1234567\\1234567\\1234567\\1234567\\1234567\\1234567\\1234567\\1234567\\S.RCP",
         "SONG    .CM6", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.song);
        set_name(rcp_header.cm6_name, c.name);
        char out[DOS_PATH_MAX] = "junk";
        int r = control_file_path(c.song, CONTROL_CM6, out, sizeof out);
        EXPECT_EQ(r, c.path ? 0 : -1);
        EXPECT_STREQ(out, c.path ? c.path : "");
    }
}

// A Recomposer 3 song's names are 16 bytes, its port B GSD name among them;
// a Recomposer 2 song's end at 12 whatever follows them.
TEST_F(Cm6Test, Recomposer3NamesAreSixteenBytes) {
    std::memcpy(rcp_header.cm6_name, "LONGER  .CM6XY  ", 16);
    std::memcpy(rcp_header.gsd_b_name, "PORT-B  .GSD    ", 16);
    char out[DOS_PATH_MAX];
    rcp_header.form = RCP_FORM_3;
    ASSERT_EQ(control_file_path("A:\\M\\S.G36", CONTROL_CM6, out, sizeof out), 0);
    EXPECT_STREQ(out, "A:\\M\\LONGER.CM6XY");
    ASSERT_EQ(control_file_path("A:\\M\\S.G36", CONTROL_GSD_B, out, sizeof out), 0);
    EXPECT_STREQ(out, "A:\\M\\PORT-B.GSD");
    rcp_header.form = RCP_FORM_2;
    ASSERT_EQ(control_file_path("A:\\M\\S.RCP", CONTROL_CM6, out, sizeof out), 0);
    EXPECT_STREQ(out, "A:\\M\\LONGER.CM6");
}

TEST_F(Cm6Test, SendsTheImageAsItsBlocksWithPauses) {
    open_ports(false);
    const Bytes image = cm6_image(CM6_IMAGE_SIZE + 40);  // further bytes are ignored
    put("SONG.CM6", image);
    set_name(rcp_header.cm6_name, "SONG    .CM6");

    const MachineTime start = m.now();
    EXPECT_EQ(send_cm6_file("A:\\SONG.RCP"), TRANSFER_SENT);
    const MachineTime took = m.now() - start;

    std::vector<LineMessage> sent = messages_on(MIDI_LINE_MPU98);
    ASSERT_EQ(sent.size(), 103u);
    EXPECT_EQ(sent[0].bytes, kMt32Reset);
    Bytes system_block = {0xF0, 0x41, 0x10, 0x16, 0x12, 0x10, 0x00, 0x00};
    system_block.insert(system_block.end(), 23, 0x00);
    system_block.insert(system_block.end(), {0x70, 0xF7});
    EXPECT_EQ(sent[1].bytes, system_block);
    std::vector<Block> blocks = cm6_blocks();
    for (size_t n = 0; n < blocks.size(); ++n) {
        SCOPED_TRACE("block " + std::to_string(n + 1));
        EXPECT_EQ(sent[n + 1].bytes, block_message(image, blocks[n]));
        EXPECT_GE(sent[n + 1].at - sent[n].end, 100 * TIME_UNITS_PER_MS);
    }
    EXPECT_GE(took, 10'300 * TIME_UNITS_PER_MS);
    EXPECT_LT(took, 10'800 * TIME_UNITS_PER_MS);
    EXPECT_EQ(banner(), std::string(16, ' '));
}

TEST_F(Cm6Test, NothingWithoutAWholeFile) {
    struct Case {
        const char* what;
        const char* name;
        size_t size;  // 0: no file
    };
    const Case cases[] = {
        {"no name", "            ", CM6_IMAGE_SIZE},
        {"missing", "OTHER   .CM6", CM6_IMAGE_SIZE},
        {"one byte short", "SONG    .CM6", CM6_IMAGE_SIZE - 1},
        {"empty", "SONG    .CM6", 0},
    };
    open_ports(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("SONG.CM6", cm6_image(c.size));
        set_name(rcp_header.cm6_name, c.name);
        EXPECT_EQ(send_cm6_file("A:\\SONG.RCP"), TRANSFER_NOTHING);
        EXPECT_TRUE(tap.empty());
        EXPECT_EQ(banner(), std::string(16, ' '));
    }
    m.heap_limit = m.heap_used + CM6_IMAGE_SIZE - 1;
    put("SONG.CM6", cm6_image());
    EXPECT_EQ(send_cm6_file("A:\\SONG.RCP"), TRANSFER_NOTHING);
    EXPECT_TRUE(tap.empty());
}

TEST_F(Cm6Test, KeysBetweenMessages) {
    auto start_transfer = [this] {
        fresh_start();
        open_ports(false);
        put("SONG.CM6", cm6_image());
        set_name(rcp_header.cm6_name, "SONG    .CM6");
        return m.now();
    };
    // When block 3 starts, from a transfer that no key stops.
    MachineTime start = start_transfer();
    ASSERT_EQ(send_cm6_file("A:\\SONG.RCP"), TRANSFER_SENT);
    const MachineTime block3 = messages_on(MIDI_LINE_MPU98).at(3).at - start;

    struct Case {
        const char* what;
        uint32_t key;
        int result;
    };
    const Case cases[] = {
        {"ESC", 0x001B, TRANSFER_ESC},
        {"space", 0x3420, TRANSFER_SPACE},
        {"other key dropped", 0x1D61, TRANSFER_SENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start = start_transfer();
        // Pressed while block 3 is on its way: block 3 is completed.
        m.press_key_at_us(time_to_us(start + block3) + 1, c.key);
        EXPECT_EQ(send_cm6_file("A:\\SONG.RCP"), c.result);
        std::vector<LineMessage> sent = messages_on(MIDI_LINE_MPU98);
        for (const LineMessage& msg : sent) EXPECT_EQ(msg.bytes.back(), 0xF7);
        if (c.result == TRANSFER_SENT) {
            EXPECT_EQ(sent.size(), 103u);
            EXPECT_EQ(keys_waiting(m), 0u);
        } else {
            ASSERT_EQ(sent.size(), 4u);  // the reset and blocks 1-3
            EXPECT_LT(sent[3].at, start + block3 + TIME_UNITS_PER_US);
            EXPECT_GT(sent[3].end, start + block3 + TIME_UNITS_PER_US);
            EXPECT_EQ(banner(), "CM6 FILE SENDING");
            EXPECT_EQ(sim_screen_attribute(m, 3, 3), con_attribute_byte(0x204));
        }
    }
}

TEST_F(Cm6Test, PortFollowsCm6PortWhenTwoAreInUse) {
    for (bool dual : {true, false}) {
        SCOPED_TRACE(dual ? "two ports" : "one port");
        fresh_start();
        open_ports(dual);
        settings.cm6_port = 1;
        put("SONG.CM6", cm6_image());
        set_name(rcp_header.cm6_name, "SONG    .CM6");
        EXPECT_EQ(send_cm6_file("A:\\SONG.RCP"), TRANSFER_SENT);
        std::vector<LineMessage> a = messages_on(MIDI_LINE_MPU98);
        std::vector<LineMessage> b = messages_on(MIDI_LINE_SB16);
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a[0].bytes, kMt32Reset);  // the reset goes to every port in use
        if (dual) {
            EXPECT_EQ(a.size(), 1u);
            ASSERT_EQ(b.size(), 103u);
            EXPECT_EQ(b[0].bytes, kMt32Reset);
        } else {
            EXPECT_EQ(a.size(), 103u);
            EXPECT_TRUE(b.empty());
        }
    }
}

}  // namespace
