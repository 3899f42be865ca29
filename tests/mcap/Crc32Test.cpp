// The container's checksum: zlib's CRC-32, the same piece by piece as at once.

#include <gtest/gtest.h>

#include <string>

#include "mcap/Crc32.h"

namespace {

TEST(Crc32, KnownValuesWholeAndInPieces) {
    // The check value of the CRC-32 in every catalogue of CRCs.
    EXPECT_EQ(vlo::Crc32::of("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(vlo::Crc32::of(nullptr, 0), 0u);
    EXPECT_EQ(vlo::Crc32().value(), 0u);

    std::string text;
    for (int i = 0; i < 5000; ++i) {
        text += static_cast<char>(i * 7);
    }
    vlo::Crc32 pieces;
    for (std::size_t at = 0, n = 1; at < text.size(); at += n, n = n * 3 + 1) {
        pieces.update(text.data() + at, std::min(n, text.size() - at));
    }
    EXPECT_EQ(pieces.value(), vlo::Crc32::of(text.data(), text.size()));
}

}  // namespace
