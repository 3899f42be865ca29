// The scan decoders on their own: the mapping of other tools' values to
// millimetres and error codes, the geometry rebuilt from the angles, and
// inputs that are no scan.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "mcap/LaserScanJsonDecoder.h"
#include "mcap/LaserScanProtobufDecoder.h"
#include "mcap/Ros2LaserScanDecoder.h"
#include "mcap/ScanAngles.h"

namespace {

const double kPi = 3.14159265358979323846;

TEST(ScanAngles, MapsValuesToMillimetresOrTheErrorCode) {
    struct Case {
        double metres;
        long mm;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {1.2345, 1235}, {0.0205, 21}, {29.999, 29999}, {NAN, 0},  {inf, 0},
        {-inf, 0},      {-0.5, 0},    {0.01, 0},       {30.5, 0}, {1e12, 0},
    };
    std::vector<double> ranges;
    for (const Case& c : cases) {
        ranges.push_back(c.metres);
    }
    vlo::ScanAngles a;
    a.angle_first = 0;
    a.increment = 2 * kPi / 100;
    a.range_min = 0.02;
    a.range_max = 30;
    vlo::Scan scan;
    std::string error;
    ASSERT_TRUE(a.fill(ranges, {}, scan, &error)) << error;
    ASSERT_EQ(scan.ranges.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(scan.ranges[i], cases[i].mm) << cases[i].metres;
    }
    EXPECT_EQ(scan.geometry.max_distance, 30000);
    EXPECT_TRUE(scan.geometry.usable());
}

TEST(ScanAngles, RebuildsTheGeometryFromTheAngles) {
    struct Case {
        const char* name;
        double first;
        double increment;
        int count;
        int spr, front, first_step, last_step;
        bool reversed;
    };
    const std::vector<Case> cases = {
        {"from the front", 0, 2 * kPi / 1440, 720, 1440, 0, 0, 719, false},
        {"centred on the front", -3 * kPi / 4, 2 * kPi / 1024, 769, 1024, 384, 0, 768, false},
        {"starting left of the front", kPi / 2, 2 * kPi / 360, 90, 360, 0, 90, 179, false},
        {"clockwise", kPi / 2, -2 * kPi / 360, 181, 360, 90, 0, 180, true},
        {"a start beyond a revolution", 2 * kPi + kPi / 2, 2 * kPi / 360, 10, 360, 0, 90, 99,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> ranges;
        for (int i = 0; i < c.count; ++i) {
            ranges.push_back(1 + i / 1000.0);
        }
        vlo::ScanAngles a;
        a.angle_first = c.first;
        a.increment = c.increment;
        vlo::Scan scan;
        std::string error;
        ASSERT_TRUE(a.fill(ranges, ranges, scan, &error)) << error;
        EXPECT_EQ(scan.geometry.steps_per_revolution, c.spr);
        EXPECT_EQ(scan.geometry.front_step, c.front);
        EXPECT_EQ(scan.geometry.first_step, c.first_step);
        EXPECT_EQ(scan.geometry.last_step, c.last_step);
        EXPECT_TRUE(scan.geometry.usable());
        // The first value lies at its angle, whichever way the scan turned.
        const int step0 = c.reversed ? c.last_step : c.first_step;
        EXPECT_NEAR(std::remainder(scan.geometry.stepToRadian(step0) - c.first, 2 * kPi), 0, 1e-9);
        EXPECT_EQ(scan.ranges[step0], 1000);
    }
    vlo::Scan scan;
    std::string error;
    vlo::ScanAngles none;
    for (const double inc : {0.0, static_cast<double>(NAN), 1e-9, 7.0}) {
        none.increment = inc;
        EXPECT_FALSE(none.fill(std::vector<double>{1, 2}, {}, scan, &error)) << inc;
        EXPECT_FALSE(error.empty());
    }
    none.increment = 0.1;
    EXPECT_FALSE(none.fill(std::vector<double>{1, 2}, {1}, scan, &error));
}

TEST(LaserScanJsonDecoder, ReadsMembersInAnyOrderAndRefusesTheRest) {
    vlo::Scan scan;
    std::string error;
    const std::string message =
        R"({"ranges":[1.5,null,2],"extra":{"a":[1,{"b":"x\"y"}],"t":true},)"
        R"("intensities":[],"end_angle":0.2,"timestamp":{"nsec":250000000,"sec":3},)"
        R"("start_angle":0,"frame_id":"f\u0041"})";
    ASSERT_TRUE(vlo::LaserScanJsonDecoder::decode(message.data(), message.size(), scan, &error))
        << error;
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
        EXPECT_FALSE(vlo::LaserScanJsonDecoder::decode(text.data(), text.size(), scan, &error))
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

TEST(Ros2LaserScanDecoder, ReadsBothByteOrdersAndRefusesShortMessages) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        const std::string msg = cdrScan(big, "laser", {1.0f, 20.0f, 2.5f, 0.01f, NAN});
        vlo::Scan scan;
        std::string error;
        ASSERT_TRUE(vlo::Ros2LaserScanDecoder::decode(msg.data(), msg.size(), scan, &error))
            << error;
        EXPECT_EQ(scan.sensor_time_ms, 12500);
        EXPECT_EQ(scan.geometry.scan_rpm, 600);
        EXPECT_EQ(scan.geometry.steps_per_revolution, 13);  // 2 pi / 0.5
        EXPECT_EQ(scan.geometry.front_step, 2);
        EXPECT_EQ(scan.ranges, (std::vector<long>{1000, 0, 2500, 0, 0}));
        EXPECT_FALSE(scan.hasIntensities());
    }
    const std::string whole = cdrScan(false, "laser", {1.0f, 2.0f});
    vlo::Scan scan;
    std::string error;
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        EXPECT_FALSE(vlo::Ros2LaserScanDecoder::decode(whole.data(), cut, scan, &error)) << cut;
    }
    const std::string lying = cdrScan(false, "laser", {1.0f, 2.0f}, 0x40000000u);
    EXPECT_FALSE(vlo::Ros2LaserScanDecoder::decode(lying.data(), lying.size(), scan, &error));
    const std::string not_cdr = "\x01\x00\x00\x00rest";
    EXPECT_FALSE(vlo::Ros2LaserScanDecoder::decode(not_cdr.data(), not_cdr.size(), scan, &error));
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
    ASSERT_TRUE(vlo::LaserScanProtobufDecoder::decode(msg.data(), msg.size(), scan, &error))
        << error;
    EXPECT_EQ(scan.sensor_time_ms, 3001);
    EXPECT_EQ(scan.ranges, (std::vector<long>{1500, 0, 2000}));
    EXPECT_EQ(scan.intensities, (std::vector<long>{7, 0, 3}));
    EXPECT_EQ(scan.geometry.steps_per_revolution, 63);
    for (std::size_t cut = 0; cut + 1 < msg.size(); ++cut) {
        if (cut == 49 || cut == 58) {
            continue;  // between fields: a whole message without intensities
        }
        EXPECT_FALSE(vlo::LaserScanProtobufDecoder::decode(msg.data(), cut, scan, &error)) << cut;
    }
}

}  // namespace
