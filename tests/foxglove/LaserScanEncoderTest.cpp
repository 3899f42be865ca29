// The foxglove.LaserScan message of a scan: units, angles, error codes, the
// steps taken, and JSON that any parser takes.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "TypicalParameter.h"
#include "foxglove/LaserScanEncoder.h"
#include "sensor/scanGeometryOf.h"

namespace {

using vlo::LaserScanEncoder;

// Encodes scans and reads the resulting text back with Qt's JSON parser through parse(), so that
// syntax and values are checked together. Most cases take their geometry from the typical
// parameter; one takes an empty geometry, where divisors are 0. Two checks search the raw text
// instead, because digits beyond the precision of a double would be lost in parsing. The last test
// ties schema and message together, so a field added to only one of them fails.
constexpr double kPi = 3.14159265358979323846;

// A syntax error fails the test but does not stop it: the caller goes on with an empty object, so
// later lookups give defaults. The text is printed with the error.
QJsonObject parse(const std::string& text) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n"
                                                     << text;
    return doc.object();
}

TEST(LaserScanEncoder, RangesInMetresWithErrorCodesAsZero) {
    struct Case {
        long mm;
        const char* text;  // as it appears in the message
    };
    // The pair 20 and 19 marks the limit: 20 mm is still a measurement, 19 mm and less become 0.
    // There is no such limit upwards, as 65535 stays 65.535.
    const std::vector<Case> cases = {
        {1234, "1.234"},
        {1200, "1.2"},
        {1010, "1.01"},
        {2000, "2"},
        {20, "0.02"},
        {19, "0"},
        {0, "0"},
        {-5, "0"},
        {65535, "65.535"},
        {1001, "1.001"},
        {1050, "1.05"},
        {1100, "1.1"},
        // The widest number a range can be: the writer's room for one.
        {std::numeric_limits<long>::max(), "9223372036854775.807"},
    };
    std::vector<long> ranges;
    std::string expected;
    for (const Case& c : cases) {
        ranges.push_back(c.mm);
        expected += (expected.empty() ? "" : ",") + std::string(c.text);
    }
    const std::string msg = LaserScanEncoder(vlo::scanGeometryOf(pyxtest::typicalParameter()))
                                .encode(0, ranges, 0, static_cast<int>(ranges.size()) - 1);
    // Compared as text, since a parsed 1.2 could not be told from 1.200, and the widest value has
    // more digits than a double holds.
    EXPECT_NE(msg.find("\"ranges\":[" + expected + "]"), std::string::npos) << msg;
    const QJsonArray parsed = parse(msg).value("ranges").toArray();
    ASSERT_EQ(parsed.size(), static_cast<int>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Exact comparison works: 1234 / 1000.0 is the double nearest to 1.234, which is also what
        // parsing that text gives.
        const double want = cases[i].mm < 20 ? 0.0 : cases[i].mm / 1000.0;
        EXPECT_EQ(parsed[static_cast<int>(i)].toDouble(), want) << cases[i].mm;
    }
}

TEST(LaserScanEncoder, StepsAnglesAndIntensities) {
    // Steps 0 to 725, so 725 is the last index that has data. Each level equals its step, which
    // shows at once if intensities are shifted against the ranges.
    const std::vector<long> ranges(726, 1000);
    std::vector<long> levels(726);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        levels[i] = static_cast<long>(i);
    }
    const std::vector<long> short_levels = {1, 2, 3};
    struct Case {
        const char* name;
        int first;
        int last;
        const std::vector<long>* intensities;
        int count;
        int angle_from;  // steps whose angles start_angle and end_angle carry
        int angle_to;
        // -1 here means that the message must carry no intensities.
        long first_intensity;
        long last_intensity;
    };
    // The requested steps are clamped to the data: 700 to 900 ends at 725 and gives 725 - 700 + 1
    // = 26 ranges, -10 to 2 starts at 0 and gives 3. With first after last there are no ranges and
    // both angles are those of step 300. Steps 1 to 4 of the three short levels give 2, 3, 0, 0:
    // missing levels are filled with 0 to keep one per range.
    const std::vector<Case> cases = {
        {"the sensor's full range", 44, 725, nullptr, 682, 44, 725, -1, -1},
        {"a range past the data", 700, 900, nullptr, 26, 700, 725, -1, -1},
        {"a first step below 0", -10, 2, nullptr, 3, 0, 2, -1, -1},
        {"first after last", 300, 200, nullptr, 0, 300, 300, -1, -1},
        {"with intensities", 100, 110, &levels, 11, 100, 110, 100, 110},
        {"intensities that end early", 1, 4, &short_levels, 4, 1, 4, 2, 0},
    };
    const LaserScanEncoder encoder(vlo::scanGeometryOf(pyxtest::typicalParameter()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject m = parse(encoder.encode(0, ranges, c.first, c.last, c.intensities));
        EXPECT_EQ(m.value("ranges").toArray().size(), c.count);
        // Step 384 is the front and 1024 steps make a revolution, so step 44 lies at -340 * 2 * pi
        // / 1024, about -2.086 rad.
        EXPECT_DOUBLE_EQ(m.value("start_angle").toDouble(), (c.angle_from - 384) * 2 * kPi / 1024);
        EXPECT_DOUBLE_EQ(m.value("end_angle").toDouble(), (c.angle_to - 384) * 2 * kPi / 1024);
        const QJsonArray levels_out = m.value("intensities").toArray();
        // A missing key and an empty array both pass here, since toArray() gives an empty array
        // for either.
        if (c.first_intensity < 0) {
            EXPECT_TRUE(levels_out.isEmpty());
        } else {
            ASSERT_EQ(levels_out.size(), c.count);
            EXPECT_EQ(levels_out.first().toInteger(), c.first_intensity);
            EXPECT_EQ(levels_out.last().toInteger(), c.last_intensity);
        }
    }
    // The widest intensities, each in the room the writer keeps for one.
    const std::vector<long> extremes = {std::numeric_limits<long>::min(),
                                        std::numeric_limits<long>::max()};
    // The closing brace in the searched text also pins intensities as the last field of the
    // message.
    EXPECT_NE(encoder.encode(0, ranges, 0, 1, &extremes)
                  .find("\"intensities\":[-9223372036854775808,9223372036854775807]}"),
              std::string::npos);
    // The front step points along +x.
    EXPECT_EQ(encoder.stepAngle(384), 0.0);
    // 256 steps are a quarter of 1024, so angles grow with the step number.
    EXPECT_DOUBLE_EQ(encoder.stepAngle(384 + 256), kPi / 2);
}

TEST(LaserScanEncoder, TimestampFrameAndPose) {
    // The quote, backslash, newline and control character may stand in a JSON string only when
    // escaped; the frame id must come back unchanged.
    const LaserScanEncoder encoder(vlo::scanGeometryOf(pyxtest::typicalParameter()),
                                   "lab \"left\"\\\n\x01");
    // The nanoseconds split into 1700000000 whole seconds and a remainder of 123456789.
    const QJsonObject m = parse(encoder.encode(1700000000123456789ull, {1000}, 0, 0));
    const QJsonObject t = m.value("timestamp").toObject();
    EXPECT_EQ(t.value("sec").toInteger(), 1700000000);
    EXPECT_EQ(t.value("nsec").toInteger(), 123456789);
    EXPECT_EQ(m.value("frame_id").toString().toStdString(), "lab \"left\"\\\n\x01");
    const QJsonObject pose = m.value("pose").toObject();
    EXPECT_EQ(pose.value("position").toObject(), (QJsonObject{{"x", 0}, {"y", 0}, {"z", 0}}));
    EXPECT_EQ(pose.value("orientation").toObject(),
              (QJsonObject{{"x", 0}, {"y", 0}, {"z", 0}, {"w", 1}}));
}

TEST(LaserScanEncoder, SensorWithoutParametersStillGivesJson) {
    // Before the parameters are read every field is 0: no division by zero
    // may leave a NaN (which JSON cannot carry) in the message.
    const LaserScanEncoder encoder{vlo::ScanGeometry{}};
    // With a minimum distance of 0, the 7 counts as a measurement and becomes 0.007; with the
    // typical parameter it would be 0.
    const QJsonObject m = parse(encoder.encode(5, {0, 7, 300}, 0, 2));
    EXPECT_EQ(m.value("start_angle").toDouble(), 0.0);
    EXPECT_EQ(m.value("end_angle").toDouble(), 0.0);
    EXPECT_EQ(m.value("ranges").toArray(), (QJsonArray{0, 0.007, 0.3}));
}

TEST(LaserScanEncoder, SchemaIsJsonThatNamesEveryField) {
    const QJsonObject schema = parse(LaserScanEncoder::schema());
    EXPECT_EQ(schema.value("title").toString(), LaserScanEncoder::SchemaName);
    const QJsonObject properties = schema.value("properties").toObject();
    const QJsonObject message = parse(
        LaserScanEncoder(vlo::scanGeometryOf(pyxtest::typicalParameter())).encode(0, {1}, 0, 0));
    // keys() is sorted, so the order of the fields does not matter, only that both sides have the
    // same ones.
    EXPECT_EQ(properties.keys(), message.keys());
}

}  // namespace
