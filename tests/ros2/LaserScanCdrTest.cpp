// The CDR form of a LaserScan against bytes laid out by hand from the
// message definition, both byte orders, and every way a sample can be cut
// or lie about its lengths.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "rosmsg/LaserScanCdr.h"

namespace {

using vlo::LaserScanCdr;
using vlo::LaserScanMessage;

LaserScanMessage smallMessage() {
    LaserScanMessage m;
    m.stamp_sec = 0x01020304;
    m.stamp_nanosec = 5;
    m.frame_id = "ab";  // 3 bytes with the NUL: the next field needs 1 byte of padding
    m.angle_min = 1.0f;
    m.angle_max = 2.0f;
    m.angle_increment = 0.5f;
    m.time_increment = -1.0f;
    m.scan_time = 0.25f;
    m.range_min = 0.0f;
    m.range_max = 4.0f;
    m.ranges = {1.5f, std::numeric_limits<float>::infinity()};
    m.intensities = {};
    return m;
}

// The same message, field by field, in one byte order.
std::string handLaidOut(bool little) {
    std::string b =
        little ? std::string("\x00\x01\x00\x00", 4) : std::string("\x00\x00\x00\x00", 4);
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            const int shift = little ? 8 * i : 8 * (3 - i);
            b.push_back(static_cast<char>(v >> shift & 0xff));
        }
    };
    auto f32 = [&](float f) {
        std::uint32_t v = 0;
        std::memcpy(&v, &f, 4);
        u32(v);
    };
    u32(0x01020304);
    u32(5);
    u32(3);
    b.append("ab\0", 3);
    b.push_back('\0');  // padding to 4
    for (float f : {1.0f, 2.0f, 0.5f, -1.0f, 0.25f, 0.0f, 4.0f}) {
        f32(f);
    }
    u32(2);
    f32(1.5f);
    f32(std::numeric_limits<float>::infinity());
    u32(0);
    return b;
}

TEST(LaserScanCdr, EncodesTheDefinitionsLayoutAndDecodesBothByteOrders) {
    std::string out;
    ASSERT_TRUE(LaserScanCdr::encode(smallMessage(), out));
    EXPECT_EQ(out, handLaidOut(true));
    for (const bool little : {true, false}) {
        const std::string bytes = handLaidOut(little);
        LaserScanMessage back;
        std::string why;
        ASSERT_TRUE(LaserScanCdr::decode(bytes.data(), bytes.size(), back, &why)) << why;
        EXPECT_EQ(back, smallMessage()) << (little ? "little" : "big") << "-endian";
    }
}

TEST(LaserScanCdr, RoundTripKeepsEveryBitOfTheFloats) {
    LaserScanMessage m = smallMessage();
    m.frame_id = "laser";
    m.ranges = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(),
                std::numeric_limits<float>::denorm_min(), 5.6f};
    m.intensities = {1, 2, 3, 4};
    std::string bytes;
    ASSERT_TRUE(LaserScanCdr::encode(m, bytes));
    LaserScanMessage back;
    ASSERT_TRUE(LaserScanCdr::decode(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back, m);
    // Padding after the last field, as some writers add, is allowed.
    bytes.append(3, '\0');
    EXPECT_TRUE(LaserScanCdr::decode(bytes.data(), bytes.size(), back));
}

TEST(LaserScanCdr, RefusesEveryCutAndEveryLie) {
    const std::string whole = handLaidOut(true);
    LaserScanMessage m;
    // A cut anywhere before the last field's end (the empty intensities'
    // length is its last 4 bytes).
    for (std::size_t n = 0; n + 4 <= whole.size() - 1; ++n) {
        std::string why;
        EXPECT_FALSE(LaserScanCdr::decode(whole.data(), n, m, &why)) << "cut at " << n;
        EXPECT_FALSE(why.empty()) << "cut at " << n;
    }
    EXPECT_FALSE(LaserScanCdr::decode(nullptr, 0, m));

    struct Lie {
        const char* what;
        std::size_t offset;  // into the bytes
        std::string bytes;   // written there
    };
    const Lie lies[] = {
        {"an encapsulation of parameter lists", 0, std::string("\x00\x03", 2)},
        {"a string length past the end", 12, std::string("\xff\xff\xff\x0f", 4)},
        {"a string length of 0", 12, std::string("\x00\x00\x00\x00", 4)},
        {"a string without its NUL", 18, std::string("x", 1)},
        {"a ranges count past the end", 48, std::string("\xff\xff\xff\xff", 4)},
    };
    for (const Lie& lie : lies) {
        std::string bytes = whole;
        bytes.replace(lie.offset, lie.bytes.size(), lie.bytes);
        std::string why;
        EXPECT_FALSE(LaserScanCdr::decode(bytes.data(), bytes.size(), m, &why)) << lie.what;
        EXPECT_FALSE(why.empty()) << lie.what;
    }
}

}  // namespace
