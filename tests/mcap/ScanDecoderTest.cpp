// The scan decoders on their own, through to the Scan: other tools' values
// as millimetres and error codes, the geometry rebuilt from the angles,
// and inputs that are no scan.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "mcap/ScanMessageDecoder.h"

namespace {

bool decode(vlo::ScanMessageDecoder::Kind kind, const std::string& data, vlo::Scan& scan,
            std::string* error) {
    return vlo::ScanMessageDecoder(kind).decode(data.data(), data.size(), scan, error);
}

bool decode(vlo::ScanMessageDecoder::Kind kind, const std::string& data, std::size_t size,
            vlo::Scan& scan, std::string* error) {
    return vlo::ScanMessageDecoder(kind).decode(data.data(), size, scan, error);
}

TEST(LaserScanJsonDecoder, ReadsMembersInAnyOrderAndRefusesTheRest) {
    vlo::Scan scan;
    std::string error;
    const std::string message =
        R"({"ranges":[1.5,null,2],"extra":{"a":[1,{"b":"x\"y"}],"t":true},)"
        R"("intensities":[],"end_angle":0.2,"timestamp":{"nsec":250000000,"sec":3},)"
        R"("start_angle":0,"frame_id":"f\u0041"})";
    ASSERT_TRUE(decode(vlo::ScanMessageDecoder::FoxgloveJson, message, scan, &error)) << error;
    EXPECT_EQ(scan.sensor_time_ms, 3250);
    EXPECT_EQ(scan.geometry.steps_per_revolution, 63);  // 2 pi / 0.1, rounded
    EXPECT_EQ(scan.ranges, (std::vector<long>{1500, 0, 2000}));
    EXPECT_TRUE(scan.intensities.empty());

    const std::vector<std::string> refused = {
        "",
        "[]",
        R"({"ranges":[1,2]})",
        R"({"ranges":[1,2],"start_angle":0,"end_angle":1} x)",
        R"({"ranges":[1,"a"],"start_angle":0,"end_angle":1})",
        R"({"ranges":[1,2],"start_angle":0,"end_angle":0})",
        R"({"ranges":[1],"start_angle":0,"end_angle":1})",
        R"({"ranges":[1,2],"start_angle":0,"end_angle":1,"intensities":[1]})",
        R"({"ranges":[1,2],"start_angle":0,"end_angle":1,"x":)" + std::string(500, '[') +
            std::string(500, ']') + "}",
        R"({"ranges":[1,2],"start_angle":0,"end_angle")",
    };
    for (const std::string& text : refused) {
        error.clear();
        EXPECT_FALSE(decode(vlo::ScanMessageDecoder::FoxgloveJson, text, scan, &error))
            << text.substr(0, 80);
        EXPECT_FALSE(error.empty());
    }
}

// A LaserScan in CDR as ROS 2 writes it, by hand: the reader must follow
// the alignment after the frame id's odd length.
std::string cdrScan(bool big_endian, const std::string& frame, std::vector<float> ranges,
                    std::uint32_t claimed = 0) {
    std::string out = {0, static_cast<char>(big_endian ? 0 : 1), 0, 0};
    auto u32 = [&](std::uint32_t v) {
        while ((out.size() - 4) % 4 != 0) {
            out += '\0';
        }
        for (int i = 0; i < 4; ++i) {
            const int shift = big_endian ? 8 * (3 - i) : 8 * i;
            out += static_cast<char>((v >> shift) & 0xFF);
        }
    };
    auto f32 = [&](float f) {
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        u32(v);
    };
    u32(12);         // sec
    u32(500000000);  // nanosec
    u32(static_cast<std::uint32_t>(frame.size() + 1));
    out += frame;
    out += '\0';
    for (const float f : {-1.0f, 1.0f, 0.5f, 0.0f, 0.1f, 0.05f, 10.0f}) {
        f32(f);
    }
    u32(claimed != 0 ? claimed : static_cast<std::uint32_t>(ranges.size()));
    for (const float r : ranges) {
        f32(r);
    }
    u32(0);  // no intensities
    return out;
}

TEST(Ros2LaserScanCdr, ReadsBothByteOrdersAndRefusesShortMessages) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        const std::string msg = cdrScan(big, "laser", {1.0f, 20.0f, 2.5f, 0.01f, NAN});
        vlo::Scan scan;
        std::string error;
        ASSERT_TRUE(decode(vlo::ScanMessageDecoder::Ros2Cdr, msg, scan, &error)) << error;
        EXPECT_EQ(scan.sensor_time_ms, 12500);
        EXPECT_EQ(scan.geometry.scan_rpm, 600);
        EXPECT_EQ(scan.geometry.steps_per_revolution, 13);  // 2 pi / 0.5
        EXPECT_EQ(scan.geometry.front_step, 2);
        // 20 m beyond range_max: the no-echo code; below range_min and NaN: 0.
        EXPECT_EQ(scan.ranges, (std::vector<long>{1000, 1, 2500, 0, 0}));
        EXPECT_FALSE(scan.hasIntensities());
    }
    const std::string whole = cdrScan(false, "laser", {1.0f, 2.0f});
    vlo::Scan scan;
    std::string error;
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        EXPECT_FALSE(decode(vlo::ScanMessageDecoder::Ros2Cdr, whole, cut, scan, &error)) << cut;
    }
    const std::string lying = cdrScan(false, "laser", {1.0f, 2.0f}, 0x40000000u);
    EXPECT_FALSE(decode(vlo::ScanMessageDecoder::Ros2Cdr, lying, scan, &error));
    const std::string not_cdr = "\x01\x00\x00\x00rest";
    EXPECT_FALSE(decode(vlo::ScanMessageDecoder::Ros2Cdr, not_cdr, scan, &error));
}

// A LaserScan in protobuf by hand: unknown fields skipped, ranges packed
// and one by one, every cut refused.
TEST(LaserScanProtobufDecoder, ReadsBothFormsOfRepeatedFieldsAndRefusesCuts) {
    auto fixed64 = [](double d) {
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        std::string out;
        for (int i = 0; i < 8; ++i) {
            out += static_cast<char>((bits >> (8 * i)) & 0xFF);
        }
        return out;
    };
    std::string msg;
    msg += std::string("\x0a\x06\x08\x03\x10\xc0\x84\x3d", 8);        // timestamp 3 s 1000000 ns
    msg += std::string("\x12\x01x", 3);                               // frame_id
    msg += std::string("\x58\x2a", 2);                                // field 11, a varint: unknown
    msg += "\x21" + fixed64(0.0);                                     // start_angle
    msg += "\x29" + fixed64(0.2);                                     // end_angle
    msg += std::string("\x32\x10", 2) + fixed64(1.5) + fixed64(NAN);  // ranges 1.5, NaN packed
    msg += "\x31" + fixed64(2.0);                                     // and one more by itself
    msg += "\x39" + fixed64(7.4) + "\x39" + fixed64(-1) + "\x39" + fixed64(3);
    vlo::Scan scan;
    std::string error;
    ASSERT_TRUE(decode(vlo::ScanMessageDecoder::FoxgloveProtobuf, msg, scan, &error)) << error;
    EXPECT_EQ(scan.sensor_time_ms, 3001);
    EXPECT_EQ(scan.ranges, (std::vector<long>{1500, 0, 2000}));
    EXPECT_EQ(scan.intensities, (std::vector<long>{7, -1, 3}));  // as LaserScanMapping keeps them
    EXPECT_EQ(scan.geometry.steps_per_revolution, 63);
    for (std::size_t cut = 0; cut + 1 < msg.size(); ++cut) {
        if (cut == 49 || cut == 58) {
            continue;  // between fields: a whole message without intensities
        }
        EXPECT_FALSE(decode(vlo::ScanMessageDecoder::FoxgloveProtobuf, msg, cut, scan, &error))
            << cut;
    }
}

}  // namespace
