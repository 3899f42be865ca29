#include <gtest/gtest.h>

#include "WireEncoder.h"

using pyxemu::WireEncoder;

TEST(WireEncoder, ChecksumOfLiteralExamples) {
    EXPECT_EQ(WireEncoder::checksum("00"), 'P');
    // 0x39 + 0x39 = 0x72; low six bits 0x32, plus 0x30.
    EXPECT_EQ(WireEncoder::checksum("99"), 'b');
    // The sum wraps at 8 bits before the low six bits are taken.
    // The sum wraps at 8 bits: 5 * 0x6f = 0x22b -> 0x2b, plus 0x30.
    EXPECT_EQ(WireEncoder::checksum(std::string(5, 'o')), '[');
    EXPECT_EQ(WireEncoder::checkedLine("00"), "00P\n");
}

TEST(WireEncoder, EncodesSixBitsPerCharacterMostSignificantFirst) {
    for (int v = 0; v < 64; ++v) {
        EXPECT_EQ(WireEncoder::encode(v, 1), std::string(1, static_cast<char>('0' + v))) << v;
    }
    EXPECT_EQ(WireEncoder::encode(63, 1), "o");
    EXPECT_EQ(WireEncoder::encode(5432, 3), "1Dh");  // 1 * 4096 + 20 * 64 + 56
    EXPECT_EQ(WireEncoder::encode(5432, 2), "oo");   // does not fit: clamped
    EXPECT_EQ(WireEncoder::encode(-5, 3), "000");
    EXPECT_EQ(WireEncoder::encode(16777215, 4), "oooo");
    EXPECT_EQ(WireEncoder::encode(4096, 4), "0100");
}

TEST(WireEncoder, SplitsDataIntoLinesOfSixtyFourCharacters) {
    const std::string encoded(130, '1');
    const std::string lines = WireEncoder::dataLines(encoded);
    const std::string full = std::string(64, '1');
    EXPECT_EQ(lines, WireEncoder::checkedLine(full) + WireEncoder::checkedLine(full) +
                         WireEncoder::checkedLine("11"));
    EXPECT_EQ(WireEncoder::dataLines(std::string(64, '1')), WireEncoder::checkedLine(full));
}
