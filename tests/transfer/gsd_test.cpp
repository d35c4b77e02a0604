// GSD transfers as they reach the MIDI lines: GS reset, tuning, master
// blocks, part and drum-map bulk messages in nibble form, voice reserve;
// the pauses, the port and the keys that stop it.
#include "transfer/gsd.h"

#include <tuple>

#include "transfer_fixture.h"

namespace {

const Bytes kGsReset = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};

constexpr size_t kTuningFirst = 1;    // 16 channel messages
constexpr size_t kMasterFirst = 17;   // 4 blocks
constexpr size_t kPartFirst = 21;     // 16 parts, two messages each
constexpr size_t kDrumFirst = 53;     // 2 maps, eight messages each
constexpr size_t kVoiceReserve = 69;
constexpr size_t kMessageCount = 70;

uint32_t part_offset(int p) { return 0x36 + 122 * static_cast<uint32_t>(p); }

// Bytes that tell offsets apart, with the values the checks below look for.
Bytes gsd_image(size_t size = GSD_IMAGE_SIZE) {
    Bytes image(size);
    for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>((i * 13 + 5) & 0x7F);
    if (size < GSD_IMAGE_SIZE) return image;
    image[0x24] = 0xE4;  // a damaged master volume: only 0x64 can go out
    image[0xA6E] = 0x00;  // fine tuning 8192, the centre
    image[0xA6F] = 0x20;
    image[0xA70] = 0x40;
    image[0x7D6 + 4 * 5 + 1] = 0xC3;
    image[0x922 + 4 * 40 + 3] = 0x9F;
    for (int p = 0; p < 16; ++p) {
        uint8_t* r = &image[part_offset(p)];
        r[0x13] = p == 0 ? 1 : 0;
        r[0x15] = p == 0 ? 2 : static_cast<uint8_t>(p % 3);
        r[0x14] = 0x11;
        r[0x00] = 0xA5;  // nibble-coded bytes may use all 8 bits
        r[0x4D] = 0xFE;
        r[0x79] = static_cast<uint8_t>(0x20 + p);  // voice reserve of part p + 1
    }
    return image;
}

void nib(Bytes& out, uint8_t x) { out.insert(out.end(), {static_cast<uint8_t>(x >> 4), static_cast<uint8_t>(x & 0x0F)}); }
void nibs(Bytes& out, const uint8_t* r, int first, int last) {
    for (int i = first; i <= last; ++i) nib(out, r[i]);
}
void zeros(Bytes& out, size_t n) { out.insert(out.end(), n, 0x00); }

// Data of a part's two bulk messages, in the module's bulk layout.
Bytes part_first_data(const uint8_t* r) {
    Bytes d;
    nib(d, r[0x00]);
    nib(d, r[0x01]);
    d.insert(d.end(), {0x0F, 0x0F, 0x0F, 0x0F});
    nib(d, r[0x02]);
    uint8_t mode = (r[0x13] == 1 ? 0x08 : 0) | (r[0x15] == 1 ? 0x03 : 0) | (r[0x15] == 2 ? 0x05 : 0);
    d.push_back(mode);
    d.push_back(r[0x14]);
    nib(d, r[0x16]);
    d.push_back(r[0x17]);
    d.push_back(r[0x18]);
    for (int i : {0x19, 0x1C, 0x1A, 0x1B, 0x1D, 0x1E}) nib(d, r[i]);
    nibs(d, r, 0x21, 0x2A);
    zeros(d, 4);
    nibs(d, r, 0x2B, 0x36);
    nib(d, r[0x1F]);
    nib(d, r[0x20]);
    nibs(d, r, 0x37, 0x39);
    zeros(d, 2);
    nibs(d, r, 0x3A, 0x44);
    zeros(d, 2);
    nibs(d, r, 0x45, 0x4C);
    return d;
}

Bytes part_second_data(const uint8_t* r) {
    Bytes d;
    nibs(d, r, 0x4D, 0x50);
    d.insert(d.end(), {0x04, 0x00});
    nibs(d, r, 0x51, 0x5B);
    d.insert(d.end(), {0x04, 0x00});
    nibs(d, r, 0x5C, 0x65);
    zeros(d, 2);
    nibs(d, r, 0x66, 0x70);
    zeros(d, 2);
    nibs(d, r, 0x71, 0x78);
    return d;
}

class GsdTest : public TransferTest {
protected:
    void prepare(bool dual, size_t size = GSD_IMAGE_SIZE) {
        open_ports(dual);
        image = gsd_image(size);
        put("SONG.GSD", image);
        set_name(rcp_header.gsd_name, "SONG    .GSD");
    }
    Bytes image;
};

TEST_F(GsdTest, SendsResetTuningMastersPartsDrumsAndReserve) {
    prepare(false);
    const MachineTime start = m.now();
    ASSERT_EQ(send_gsd_file("A:\\SONG.RCP"), TRANSFER_SENT);
    const MachineTime took = m.now() - start;
    std::vector<LineMessage> sent = messages_on(MIDI_LINE_MPU98);
    ASSERT_EQ(sent.size(), kMessageCount);
    EXPECT_EQ(sent[0].bytes, kGsReset);

    for (uint8_t n = 0; n < 16; ++n) {
        const Bytes tuning = {static_cast<uint8_t>(0xB0 | n), 0x65, 0x00, 0x64, 0x01, 0x06, 0x40, 0x26, 0x00,
                              0x64, 0x02, 0x06, 0x40};
        EXPECT_EQ(sent[kTuningFirst + n].bytes, tuning) << "channel " << int{n};
    }

    EXPECT_EQ(sent[kMasterFirst].bytes, dt1(0x42, 0x40, 0x00, 0x04, {0x64}));
    EXPECT_EQ(sent[kMasterFirst + 1].bytes, dt1(0x42, 0x40, 0x00, 0x06, {image[0x26]}));
    EXPECT_EQ(sent[kMasterFirst + 2].bytes, dt1(0x42, 0x40, 0x01, 0x30, Bytes(&image[0x27], &image[0x2E])));
    EXPECT_EQ(sent[kMasterFirst + 3].bytes, dt1(0x42, 0x40, 0x01, 0x38, Bytes(&image[0x2E], &image[0x36])));

    // Part 10 is the first block; the others follow in part order.
    const uint8_t addresses[16][2] = {{0x02, 0x70}, {0x04, 0x50}, {0x06, 0x30}, {0x08, 0x10}, {0x09, 0x70},
                                      {0x0B, 0x50}, {0x0D, 0x30}, {0x0F, 0x10}, {0x10, 0x70}, {0x01, 0x10},
                                      {0x12, 0x50}, {0x14, 0x30}, {0x16, 0x10}, {0x17, 0x70}, {0x19, 0x50},
                                      {0x1B, 0x30}};
    for (int p = 0; p < 16; ++p) {
        SCOPED_TRACE("part " + std::to_string(p + 1));
        const uint8_t* r = &image[part_offset(p)];
        const LineMessage& first = sent[kPartFirst + 2 * p];
        const LineMessage& second = sent[kPartFirst + 2 * p + 1];
        EXPECT_EQ(first.bytes, dt1(0x42, 0x48, addresses[p][0], addresses[p][1], part_first_data(r)));
        EXPECT_EQ(second.bytes,
                  dt1(0x42, 0x48, static_cast<uint8_t>(addresses[p][0] + 1), addresses[p][1], part_second_data(r)));
        EXPECT_GE(second.at - first.end, 100 * TIME_UNITS_PER_MS);
    }
    EXPECT_EQ(sent[kPartFirst].bytes.at(8 + 10), 0x0D);  // mode byte of part 1

    for (int map = 0; map < 2; ++map) {
        const uint32_t m0 = map == 0 ? 0x7D6 : 0x922;
        const uint8_t base = map == 0 ? 0x02 : 0x12;
        const uint8_t steps[4] = {0, 4, 6, 8};
        for (int j = 0; j < 4; ++j) {
            SCOPED_TRACE("map " + std::to_string(map + 1) + " value " + std::to_string(j));
            Bytes d1, d2;
            zeros(d1, 54);
            for (int k = 0; k < 37; ++k) nib(d1, image[m0 + 4 * k + j]);
            for (int k = 37; k < 82; ++k) nib(d2, image[m0 + 4 * k + j]);
            zeros(d2, 38);
            const size_t at = kDrumFirst + 8 * map + 2 * j;
            EXPECT_EQ(sent[at].bytes, dt1(0x42, 0x49, static_cast<uint8_t>(base + steps[j]), 0x00, d1));
            EXPECT_EQ(sent[at + 1].bytes, dt1(0x42, 0x49, static_cast<uint8_t>(base + steps[j] + 1), 0x00, d2));
        }
    }

    Bytes reserve = {0x29};  // part 10's value first
    for (uint8_t p = 0; p < 16; ++p) {
        if (p != 9) reserve.push_back(static_cast<uint8_t>(0x20 + p));
    }
    EXPECT_EQ(sent[kVoiceReserve].bytes, dt1(0x42, 0x40, 0x01, 0x10, reserve));

    EXPECT_GE(took, 5'700 * TIME_UNITS_PER_MS);
    EXPECT_LT(took, 6'000 * TIME_UNITS_PER_MS);
    EXPECT_EQ(banner(), std::string(16, ' '));
}

TEST_F(GsdTest, ShortFileSendsNothing) {
    prepare(false, GSD_IMAGE_SIZE - 1);
    EXPECT_EQ(send_gsd_file("A:\\SONG.RCP"), TRANSFER_NOTHING);
    EXPECT_TRUE(tap.empty());
    EXPECT_EQ(banner(), std::string(16, ' '));
}

TEST_F(GsdTest, KeyBeforeTuningStopsAfterTheReset) {
    for (auto [key, result] : {std::pair<uint32_t, int>{0x001B, TRANSFER_ESC}, {0x3420, TRANSFER_SPACE}}) {
        SCOPED_TRACE(result);
        fresh_start();
        prepare(false);
        m.press_key_at_us(time_to_us(m.now()), key);
        EXPECT_EQ(send_gsd_file("A:\\SONG.RCP"), result);
        std::vector<LineMessage> sent = messages_on(MIDI_LINE_MPU98);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].bytes, kGsReset);
        EXPECT_EQ(banner(), "GSD FILE SENDING");
    }
}

TEST_F(GsdTest, KeyBetweenPartMessagesWaitsForTheNextPart) {
    prepare(false);
    MachineTime start = m.now();
    ASSERT_EQ(send_gsd_file("A:\\SONG.RCP"), TRANSFER_SENT);
    // Within the pause between the two messages of part 1.
    const MachineTime pressed = messages_on(MIDI_LINE_MPU98).at(kPartFirst).end + 50 * TIME_UNITS_PER_MS - start;

    fresh_start();
    prepare(false);
    start = m.now();
    m.press_key_at_us(time_to_us(start + pressed), 0x001B);
    EXPECT_EQ(send_gsd_file("A:\\SONG.RCP"), TRANSFER_ESC);
    std::vector<LineMessage> sent = messages_on(MIDI_LINE_MPU98);
    ASSERT_EQ(sent.size(), kPartFirst + 2);  // part 1 is sent whole
    EXPECT_EQ(sent.back().bytes.size(), 8u + 96u + 2u);
}

TEST_F(GsdTest, PortBTakesAllButTheReset) {
    prepare(true);
    settings.gsd_port = 1;
    ASSERT_EQ(send_gsd_file("A:\\SONG.RCP"), TRANSFER_SENT);
    std::vector<LineMessage> a = messages_on(MIDI_LINE_MPU98);
    std::vector<LineMessage> b = messages_on(MIDI_LINE_SB16);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].bytes, kGsReset);
    ASSERT_EQ(b.size(), kMessageCount);
    EXPECT_EQ(b[0].bytes, kGsReset);
    EXPECT_EQ(b[kTuningFirst].bytes.front(), 0xB0);
}

// A Recomposer 3 song names a GSD file for each port (16-byte names): with
// two ports each goes to its own port after a GS reset of that port alone;
// with one port only port A's is sent; a song naming one sends it to the
// port -GA/-GB chose, as a Recomposer 2 song does; ESC during the first
// sends nothing of the second.
TEST_F(GsdTest, Recomposer3SongSendsAFileToEachPort) {
    Bytes a = gsd_image();
    a[GSD_MASTER_VOLUME] = 0x11;
    Bytes b = gsd_image();
    b[GSD_MASTER_VOLUME] = 0x22;
    struct Case {
        const char* name;
        bool dual;
        const char* gsd_a;
        const char* gsd_b;
        uint8_t gsd_port;  // the -GA/-GB setting
        std::vector<uint8_t> volumes_a, volumes_b;
        int resets_a, resets_b;
    };
    const Case cases[] = {
        {"both named, two ports", true, "PORTA.GSD", "PORTB.GSD", 0, {0x11}, {0x22}, 1, 1},
        {"both named, -GB changes nothing", true, "PORTA.GSD", "PORTB.GSD", 1, {0x11}, {0x22}, 1, 1},
        {"both named, one port", false, "PORTA.GSD", "PORTB.GSD", 0, {0x11}, {}, 1, 0},
        {"port B's alone, -GA", true, "", "PORTB.GSD", 0, {0x22}, {}, 1, 1},
        {"port A's alone, -GB", true, "PORTA.GSD", "", 1, {}, {0x11}, 1, 1},
        {"port A's missing", true, "NONE.GSD", "PORTB.GSD", 0, {}, {0x22}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_start();
        open_ports(c.dual);
        put("PORTA.GSD", a);
        put("PORTB.GSD", b);
        rcp_header.form = RCP_FORM_3;
        auto name16 = [](char* field, const std::string& n) {
            std::memset(field, ' ', 16);
            std::memcpy(field, n.data(), n.size());
        };
        name16(rcp_header.gsd_name, c.gsd_a);
        name16(rcp_header.gsd_b_name, c.gsd_b);
        settings.gsd_port = c.gsd_port;
        EXPECT_EQ(send_gsd_file("A:\\SONG.G36"), TRANSFER_SENT);
        for (auto [line, volumes, resets] : {std::tuple{MIDI_LINE_MPU98, c.volumes_a, c.resets_a},
                                             std::tuple{MIDI_LINE_SB16, c.volumes_b, c.resets_b}}) {
            std::vector<uint8_t> got;
            int reset_count = 0;
            for (const LineMessage& msg : messages_on(line)) {
                if (msg.bytes == kGsReset) ++reset_count;
                if (msg.bytes.size() == 11 && msg.bytes[5] == 0x40 && msg.bytes[6] == 0x00 && msg.bytes[7] == 0x04) {
                    got.push_back(msg.bytes[8]);
                }
            }
            EXPECT_EQ(got, volumes) << "line " << line;
            EXPECT_EQ(reset_count, resets) << "line " << line;
        }
        rcp_header.form = RCP_FORM_2;
    }
    // ESC during port A's file: port B's is not sent.
    fresh_start();
    open_ports(true);
    put("PORTA.GSD", a);
    put("PORTB.GSD", b);
    rcp_header.form = RCP_FORM_3;
    std::memcpy(rcp_header.gsd_name, "PORTA.GSD       ", 16);
    std::memcpy(rcp_header.gsd_b_name, "PORTB.GSD       ", 16);
    m.press_key_at_us(time_to_us(m.now()) + 1'000'000, 0x001B);
    EXPECT_EQ(send_gsd_file("A:\\SONG.G36"), TRANSFER_ESC);
    EXPECT_EQ(messages_on(MIDI_LINE_SB16).size(), 0u);
    rcp_header.form = RCP_FORM_2;
}

}  // namespace
