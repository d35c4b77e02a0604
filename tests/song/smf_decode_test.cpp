// Big-endian numbers and variable-length quantities.
#include <gtest/gtest.h>

#include "song/song.h"
#include "song_writer.h"

TEST(SmfDecode, BigEndianNumbers) {
    const uint8_t b[] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(read_be32(b), 0x12345678u);
    EXPECT_EQ(read_be16(b), 0x1234u);
    const uint8_t high[] = {0xFF, 0xFE, 0xFD, 0xFC};
    EXPECT_EQ(read_be32(high), 0xFFFEFDFCu);
    EXPECT_EQ(read_be16(high), 0xFFFEu);
}

TEST(SmfDecode, VariableLengthQuantities) {
    struct Case {
        Bytes bytes;
        uint32_t value;
    };
    const Case cases[] = {
        {{0x00}, 0},
        {{0x7F}, 0x7F},
        {{0x81, 0x00}, 0x80},
        {{0xC0, 0x00}, 0x2000},
        {{0xFF, 0x7F}, 0x3FFF},
        {{0x81, 0x80, 0x00}, 0x4000},
        {{0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF},
        // Four bytes all with bit 7 set: the last one is added as it is.
        {{0x80, 0x80, 0x80, 0x80}, 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(decode_vlq(static_cast<int>(c.bytes.size()), c.bytes.data()), c.value);
    }
    // The writer's quantities decode back.
    for (uint32_t v : {0u, 1u, 127u, 128u, 480u, 16383u, 16384u, 2097151u, 2097152u, 0x0FFFFFFFu}) {
        Bytes q = vlq(v);
        EXPECT_EQ(decode_vlq(static_cast<int>(q.size()), q.data()), v) << v;
    }
}
