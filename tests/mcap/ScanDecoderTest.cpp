// The scan decoders on their own, through to the Scan: other tools' values
// as millimetres and error codes, the geometry rebuilt from the angles,
// and inputs that are no scan.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "mcap/FrameTransformJsonDecoder.h"
#include "mcap/ScanMessageDecoder.h"
#include "rosmsg/TfMessageCdr.h"

namespace {

bool decode(vlo::ScanMessageDecoder::Kind kind, const std::string& data, vlo::Scan& scan,
            std::string* error) {
    return vlo::ScanMessageDecoder(kind).decode(data.data(), data.size(), scan, error);
}

// Takes the size apart from the data, so that a test can offer just the first bytes of a message.
bool decode(vlo::ScanMessageDecoder::Kind kind, const std::string& data, std::size_t size,
            vlo::Scan& scan, std::string* error) {
    return vlo::ScanMessageDecoder(kind).decode(data.data(), size, scan, error);
}

TEST(LaserScanJsonDecoder, ReadsMembersInAnyOrderAndRefusesTheRest) {
    vlo::Scan scan;
    std::string error;
    // end_angle comes before start_angle, and the unknown member holds nested values and an
    // escaped quote, so skipping it takes real parsing rather than a search for the next bracket.
    const std::string message =
        R"({"ranges":[1.5,null,2],"extra":{"a":[1,{"b":"x\"y"}],"t":true},)"
        R"("intensities":[],"end_angle":0.2,"timestamp":{"nsec":250000000,"sec":3},)"
        R"("start_angle":0,"frame_id":"f\u0041"})";
    ASSERT_TRUE(decode(vlo::ScanMessageDecoder::FoxgloveJson, message, scan, &error)) << error;
    EXPECT_EQ(scan.sensor_time_ms, 3250);
    // Three ranges span two steps, so the step is (0.2 - 0) / 2 = 0.1 rad, and 62.8 steps a turn
    // become 63.
    EXPECT_EQ(scan.geometry.steps_per_revolution, 63);  // 2 pi / 0.1, rounded
    // Metres become millimetres, and the null range becomes 0 while keeping its place, so later
    // values stay on their angles.
    EXPECT_EQ(scan.ranges, (std::vector<long>{1500, 0, 2000}));
    EXPECT_TRUE(scan.intensities.empty());
    std::string frame;
    ASSERT_TRUE(vlo::ScanMessageDecoder(vlo::ScanMessageDecoder::FoxgloveJson)
                    .frameId(message.data(), message.size(), frame, &error));
    EXPECT_EQ(frame, "fA");

    // In turn: no text, no object, no angles, text after the object, a string among the ranges, no
    // angle between first and last, a single range that leaves no step to derive, fewer
    // intensities than ranges, nesting 500 deep, and a cut after a key.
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
        // Cleared each time, so that a message left by the previous case cannot satisfy the check
        // below.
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
    // The four-byte CDR header; its second byte is 1 for little-endian and 0 for big-endian.
    std::string out = {0, static_cast<char>(big_endian ? 0 : 1), 0, 0};
    auto u32 = [&](std::uint32_t v) {
        // Pads to a multiple of 4 counted from the end of the header. After "laser" 18 bytes are
        // out (three words and 6 characters), so two zeros precede the next value.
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
    // A CDR string's length counts its closing zero: 6 for "laser".
    u32(static_cast<std::uint32_t>(frame.size() + 1));
    out += frame;
    out += '\0';
    // In message order: angle_min, angle_max, angle_increment, time_increment, scan_time,
    // range_min, range_max.
    for (const float f : {-1.0f, 1.0f, 0.5f, 0.0f, 0.1f, 0.05f, 10.0f}) {
        f32(f);
    }
    // A claimed count other than 0 replaces the true one, making a message that promises more
    // ranges than it carries.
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
        // 12 s and 500000000 ns make 12500 ms; the scan_time of 0.1 s makes 600 turns a minute.
        EXPECT_EQ(scan.sensor_time_ms, 12500);
        EXPECT_EQ(scan.geometry.scan_rpm, 600);
        EXPECT_EQ(scan.geometry.steps_per_revolution, 13);  // 2 pi / 0.5
        // The first range lies at -1 rad, so the front is 1 / 0.5 = 2 steps on.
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
    // 0x40000000 floats would take 2^32 bytes, a product that wraps to 0 in 32 bits, so the count
    // must be held against the bytes left without such an overflow.
    const std::string lying = cdrScan(false, "laser", {1.0f, 2.0f}, 0x40000000u);
    EXPECT_FALSE(decode(vlo::ScanMessageDecoder::Ros2Cdr, lying, scan, &error));
    const std::string not_cdr = "\x01\x00\x00\x00rest";
    EXPECT_FALSE(decode(vlo::ScanMessageDecoder::Ros2Cdr, not_cdr, scan, &error));
}

// A LaserScan in protobuf by hand: unknown fields skipped, ranges packed
// and one by one, every cut refused.
TEST(LaserScanProtobufDecoder, ReadsBothFormsOfRepeatedFieldsAndRefusesCuts) {
    // Eight bytes, lowest first, as protobuf stores a double, whatever the byte order of the host.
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
    // Each field starts with its number times 8 plus its wire type: 0x0a is field 1 with a length,
    // here 6 bytes. The varint c0 84 3d is 64 + 4 * 128 + 61 * 16384 = 1000000.
    msg += std::string("\x0a\x06\x08\x03\x10\xc0\x84\x3d", 8);        // timestamp 3 s 1000000 ns
    msg += std::string("\x12\x01x", 3);                               // frame_id
    msg += std::string("\x58\x2a", 2);                                // field 11, a varint: unknown
    msg += "\x21" + fixed64(0.0);                                     // start_angle
    msg += "\x29" + fixed64(0.2);                                     // end_angle
    msg += std::string("\x32\x10", 2) + fixed64(1.5) + fixed64(NAN);  // ranges 1.5, NaN packed
    // 0x31 is field 6 again, now as a single fixed64 instead of the packed 0x32 form; the value
    // must join the two before it, not replace them.
    msg += "\x31" + fixed64(2.0);                                     // and one more by itself
    msg += "\x39" + fixed64(7.4) + "\x39" + fixed64(-1) + "\x39" + fixed64(3);
    vlo::Scan scan;
    std::string error;
    ASSERT_TRUE(decode(vlo::ScanMessageDecoder::FoxgloveProtobuf, msg, scan, &error)) << error;
    // 3 s and 1000000 ns make 3001 ms.
    EXPECT_EQ(scan.sensor_time_ms, 3001);
    EXPECT_EQ(scan.ranges, (std::vector<long>{1500, 0, 2000}));
    EXPECT_EQ(scan.intensities, (std::vector<long>{7, -1, 3}));  // as LaserScanMapping keeps them
    EXPECT_EQ(scan.geometry.steps_per_revolution, 63);
    for (std::size_t cut = 0; cut + 1 < msg.size(); ++cut) {
        // At 49 the packed ranges have just ended, at 58 the single one has. The later field ends,
        // 67 and 76, are still refused: they leave one or two intensities for three ranges.
        if (cut == 49 || cut == 58) {
            continue;  // between fields: a whole message without intensities
        }
        EXPECT_FALSE(decode(vlo::ScanMessageDecoder::FoxgloveProtobuf, msg, cut, scan, &error))
            << cut;
    }
}

// The sensors' poses as transforms: a TFMessage in CDR reads back what was
// written, field for field, and every cut or lying length is refused.
TEST(TfMessageCdr, ReadsWhatIsWrittenAndRefusesCuts) {
    // The names differ in length, so the padding before the values that follow differs between the
    // two transforms.
    std::vector<vlo::TfMessageCdr::Transform> in(2);
    in[0] = {1700000000, 5, "base_link", "pyx_1", {0.2, -0.15, 0}, {0, 0, 0.5, 0.75}};
    in[1] = {1700000001, 6, "odd", "pyx_22", {-0.3, 0, 1e-9}, {0.1, 0.2, 0.3, 0.4}};
    std::string message;
    vlo::TfMessageCdr::encode(in, message);
    std::vector<vlo::TfMessageCdr::Transform> out;
    std::string why;
    ASSERT_TRUE(vlo::TfMessageCdr::decode(message.data(), message.size(), out, &why)) << why;
    ASSERT_EQ(out.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(out[i].sec, in[i].sec);
        EXPECT_EQ(out[i].nanosec, in[i].nanosec);
        EXPECT_EQ(out[i].frame_id, in[i].frame_id);
        EXPECT_EQ(out[i].child_frame_id, in[i].child_frame_id);
        for (int k = 0; k < 3; ++k) {
            // Compared without tolerance: the doubles must come back exactly, and a value such as
            // 1e-9 would change if narrowed to float on the way.
            EXPECT_EQ(out[i].translation[k], in[i].translation[k]);
        }
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(out[i].rotation[k], in[i].rotation[k]);
        }
    }
    for (std::size_t cut = 0; cut < message.size(); ++cut) {
        EXPECT_FALSE(vlo::TfMessageCdr::decode(message.data(), cut, out, &why)) << cut;
    }
    std::string lying = message;
    // Index 4 is the first byte after the CDR header and belongs to the count of transforms.
    lying[4] = '\x7f';  // far more transforms than the message holds
    EXPECT_FALSE(vlo::TfMessageCdr::decode(lying.data(), lying.size(), out, &why));
    // The reason must name the transforms, which ties the refusal to the count rather than to some
    // later field.
    EXPECT_NE(why.find("transforms"), std::string::npos) << why;
}

TEST(FrameTransformJsonDecoder, ReadsAnyOrderAndRefusesWhatIsNoTransform) {
    vlo::TfMessageCdr::Transform t;
    std::string error;
    const std::string message =
        R"({"rotation":{"w":0.5,"z":0.25},"child_frame_id":"pyx_2","x":[1,{"y":2}],)"
        R"("translation":{"y":-0.15,"x":0.2},"parent_frame_id":"base_link",)"
        R"("timestamp":{"sec":7,"nsec":9}})";
    ASSERT_TRUE(vlo::FrameTransformJsonDecoder::decode(message.data(), message.size(), t, &error))
        << error;
    EXPECT_EQ(t.frame_id, "base_link");
    EXPECT_EQ(t.child_frame_id, "pyx_2");
    EXPECT_EQ(t.sec, 7);
    EXPECT_EQ(t.nanosec, 9u);
    EXPECT_EQ(t.translation[0], 0.2);
    EXPECT_EQ(t.translation[1], -0.15);
    // z was not given in the translation and reads as 0.
    EXPECT_EQ(t.translation[2], 0);
    EXPECT_EQ(t.rotation[2], 0.25);
    EXPECT_EQ(t.rotation[3], 0.5);
    const std::string bare = R"({"child_frame_id":"a"})";
    ASSERT_TRUE(vlo::FrameTransformJsonDecoder::decode(bare.data(), bare.size(), t, &error));
    // t still held w = 0.5 from the message before, so decoding must reset members that the new
    // text leaves out.
    EXPECT_EQ(t.rotation[3], 1);  // none given: the identity

    // A child frame is required, whereas the parent may be missing, as in the text above. A null
    // is no coordinate here, though a range may be null in a scan, and 1e999 is too large for a
    // double.
    const std::vector<std::string> refused = {
        "",
        "[]",
        R"({"parent_frame_id":"base_link"})",
        R"({"child_frame_id":"a","translation":{"x":null}})",
        R"({"child_frame_id":"a","rotation":{"w":1e999}})",
        R"({"child_frame_id":"a"} x)",
        R"({"child_frame_id":"a","x":)" + std::string(500, '[') + std::string(500, ']') + "}",
        R"({"child_frame_id":"a)",
    };
    for (const std::string& text : refused) {
        error.clear();
        EXPECT_FALSE(vlo::FrameTransformJsonDecoder::decode(text.data(), text.size(), t, &error))
            << text.substr(0, 80);
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
