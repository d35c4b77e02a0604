// Shift-JIS decoding for display: every control byte comes out visible, the
// PC-98's own rows decode, undecodable codes keep their width, and host names
// convert back.
#include <gtest/gtest.h>

#include <string>

#include "common/sjis.h"

namespace {

struct DecodeCase {
    uint16_t code;
    const char* utf8;
};

TEST(SjisCell, Decodes) {
    const DecodeCase cases[] = {
        {'A', "A"},
        {'~', "~"},
        {0x00, "\xe2\x90\x80"},    // ␀
        {0x0D, "\xe2\x90\x8d"},    // ␍
        {0x1B, "\xe2\x90\x9b"},    // ␛
        {0x7F, "\xe2\x90\xa1"},    // ␡
        {0x80, "\xe2\x90\xa6"},    // no glyph: ␦
        {0x81, "\xe2\x90\xa6"},    // a lone lead byte
        {0xFD, "\xe2\x90\xa6"},
        {0xA1, "\xef\xbd\xa1"},    // ｡
        {0xB1, "\xef\xbd\xb1"},    // ｱ
        {0xDF, "\xef\xbe\x9f"},    // ﾟ
        {0x82A0, "\xe3\x81\x82"},  // あ
        {0x8140, "\xe3\x80\x80"},  // ideographic space
        {0x8740, "\xe2\x91\xa0"},  // ① (NEC row 13)
        {0x889F, "\xe4\xba\x9c"},  // 亜
        {0x86A3, "\xe2\x94\x80"},  // ─
        {0x86A5, "\xe2\x94\x82"},  // │
        {0x86B1, "\xe2\x94\x8c"},  // ┌
        {0x86B5, "\xe2\x94\x90"},  // ┐
        {0x86B9, "\xe2\x94\x94"},  // └
        {0x86BD, "\xe2\x94\x98"},  // ┘
        {0x8240, "\xe3\x80\x93"},  // unassigned in JIS X 0208: 〓
        {0xF040, "\xe3\x80\x93"},  // user-defined area: 〓
        {0x82FD, "\xe3\x80\x93"},  // not a trail byte
    };
    for (const DecodeCase& c : cases) EXPECT_EQ(sjis_cell_utf8(c.code), c.utf8) << std::hex << c.code;
}

TEST(SjisCell, NoControlByteEverComesOut) {
    for (unsigned code = 0; code < 0x10000; ++code) {
        if (code >= 0x100 && !sjis_is_lead(static_cast<uint8_t>(code >> 8))) continue;
        std::string s = sjis_cell_utf8(static_cast<uint16_t>(code));
        ASSERT_FALSE(s.empty()) << std::hex << code;
        for (char ch : s) {
            auto b = static_cast<uint8_t>(ch);
            ASSERT_TRUE(b >= 0x20 && b != 0x7F) << std::hex << code;
        }
    }
}

TEST(SjisCell, Widths) {
    const std::pair<uint16_t, int> cases[] = {
        {'A', 1}, {0xB1, 1}, {0x82A0, 2}, {0x8540, 1}, {0x85FC, 1},
        {0x8640, 1}, {0x869E, 1}, {0x869F, 2}, {0x86A3, 2}, {0x8740, 2},
    };
    for (auto [code, width] : cases) EXPECT_EQ(sjis_cell_width(code), width) << std::hex << code;
}

TEST(SjisCell, RightFillJoinsRuledLines) {
    EXPECT_EQ(sjis_right_fill("\xe2\x94\x80"), "\xe2\x94\x80");  // ─ continues
    EXPECT_EQ(sjis_right_fill("\xe2\x94\x8c"), "\xe2\x94\x80");  // ┌ has an east arm
    EXPECT_EQ(sjis_right_fill("\xe2\x94\x94"), "\xe2\x94\x80");  // └
    EXPECT_EQ(sjis_right_fill("\xe2\x94\x90"), " ");             // ┐ has none
    EXPECT_EQ(sjis_right_fill("\xe2\x94\x82"), " ");             // │
    EXPECT_EQ(sjis_right_fill("\xe2\x94\x8f"), "\xe2\x94\x81");  // ┏ heavy
    EXPECT_EQ(sjis_right_fill("\xe2\x95\x94"), "\xe2\x95\x90");  // ╔ double
    EXPECT_EQ(sjis_right_fill("x"), " ");
}

TEST(SjisText, Messages) {
    const struct {
        std::string sjis;
        bool plain;
        std::string utf8;
    } cases[] = {
        {"OK\r\n", true, "OK\r\n"},
        {"OK\r\n", false, "OK\xe2\x90\x8d\xe2\x90\x8a"},
        {"\t\a", true, "\t\a"},
        {"\x1b[2J", true, "\xe2\x90\x9b[2J"},   // never an escape sequence
        {"\x83\x74\x83\x40\x83\x43\x83\x8b", false, "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab"},  // ファイル
        {"\x82", false, "\xe2\x90\xa6"},        // lead byte at the end
        {"\x82\r", false, "\xe2\x90\xa6\xe2\x90\x8d"},  // lead byte before a non-trail
        {"\xce\xbf\xb8", false, "\xef\xbe\x8e\xef\xbd\xbf\xef\xbd\xb8"},  // ﾎｿｸ
    };
    for (const auto& c : cases) EXPECT_EQ(sjis_to_utf8(c.sjis, c.plain), c.utf8) << c.sjis;
}

TEST(SjisText, FromUtf8) {
    bool exact = false;
    EXPECT_EQ(utf8_to_sjis("\xe3\x81\x82" "A.MID", &exact), "\x82\xa0" "A.MID");
    EXPECT_TRUE(exact);
    EXPECT_EQ(utf8_to_sjis("\xef\xbe\x8e", &exact), "\xce");  // ﾎ
    EXPECT_TRUE(exact);
    EXPECT_EQ(utf8_to_sjis("a\xf0\x9f\x98\x80z", &exact), "a_z");  // no emoji in Shift-JIS
    EXPECT_FALSE(exact);
    EXPECT_EQ(utf8_to_sjis("\xff\xe3\x81", &exact), "___");  // broken UTF-8
    EXPECT_FALSE(exact);
}

}  // namespace
