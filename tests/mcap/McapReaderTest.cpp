// The MCAP reader and its scan decoders on files of the official writer
// (tests/interop/writer): each compression, with and without summary and
// indexes, both profiles, cut off at many points, damaged; and on this
// project's own writer's files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "OfficialMcapFile.h"
#include "TempDir.h"
#include "TypicalParameter.h"
#include "foxglove/LaserScanEncoder.h"
#include "mcap/ByteSource.h"
#include "mcap/McapReader.h"
#include "mcap/McapScanIndex.h"
#include "mcap/McapWriter.h"

namespace {

using pyxtest::OfficialMcapPlan;
using pyxtest::OfficialScan;
using pyxtest::TempDir;
using vlo::McapScanIndex;
using vlo::McapStatus;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The millimetres the reader must make of a value (LaserScanMapping): every
// message carries float32; beyond range_max is the no-echo code 1, below
// range_min and NaN 0; foxglove.LaserScan has no limits but 0.
long expectedMm(double metres, bool ros2, const OfficialScan& s) {
    const float m = static_cast<float>(metres);
    if (ros2 && m > static_cast<float>(s.range_max)) {
        return 1;
    }
    if (std::isnan(m) || m < 0 || (ros2 && m < static_cast<float>(s.range_min))) {
        return 0;
    }
    return std::lround(static_cast<double>(m) * 1000.0);
}

// Every scan the index gives, value for value against what was written.
void expectScans(McapScanIndex& index, const OfficialMcapPlan& plan, std::size_t count) {
    const bool ros2 = plan.profile == "ros2";
    ASSERT_EQ(index.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        const OfficialScan& want = plan.scans[i];
        std::string error;
        const vlo::ScanPtr scan = index.scan(i, &error);
        ASSERT_TRUE(scan) << "scan " << i << ": " << error;
        SCOPED_TRACE("scan " + std::to_string(i));
        EXPECT_EQ(scan->sensor_id, plan.topics[want.topic]);
        EXPECT_EQ(scan->sequence, want.sequence);
        EXPECT_EQ(scan->host_time_ns, static_cast<std::int64_t>(want.log_time));
        EXPECT_EQ(scan->sensor_time_ms,
                  static_cast<std::int64_t>(want.sec) * 1000 + want.nsec / 1000000);
        // One value per degree from -90: the front is 90 steps on.
        EXPECT_EQ(scan->geometry.steps_per_revolution, 360);
        EXPECT_EQ(scan->geometry.front_step, 90);
        EXPECT_EQ(scan->geometry.first_step, 0);
        EXPECT_EQ(scan->geometry.last_step, 180);
        ASSERT_EQ(scan->ranges.size(), 181u);
        ASSERT_EQ(scan->intensities.size(), 181u);
        for (std::size_t step = 0; step < 181; ++step) {
            ASSERT_EQ(scan->ranges[step], expectedMm(want.ranges[step], ros2, want))
                << "step " << step;
            ASSERT_EQ(scan->intensities[step], std::lround(want.intensities[step]));
        }
        if (ros2) {
            EXPECT_EQ(scan->geometry.scan_rpm, 2400);  // 25 ms a scan
            EXPECT_EQ(scan->geometry.max_distance, 30000);
        }
    }
}

struct FileCase {
    const char* profile;
    const char* compression;
    bool summary;
    bool chunks;
    bool message_index;
};

TEST(McapReader, ReadsTheOfficialWritersFilesValueForValue) {
    const std::vector<FileCase> cases = {
        {"foxglove", "", true, true, true},      {"foxglove", "zstd", true, true, true},
        {"foxglove", "lz4", true, true, true},   {"foxglove", "zstd", false, true, true},
        {"foxglove", "lz4", false, true, false}, {"foxglove", "", true, false, true},
        {"foxglove", "", false, false, false},   {"protobuf", "zstd", true, true, true},
        {"protobuf", "lz4", false, true, false}, {"ros2", "", true, true, true},
        {"ros2", "zstd", true, true, true},      {"ros2", "lz4", true, true, true},
        {"ros2", "zstd", false, true, true},     {"ros2", "", false, true, false},
        {"ros2", "lz4", true, true, false},
    };
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    for (const FileCase& c : cases) {
        const std::string name = std::string(c.profile) + " compression '" + c.compression +
                                 "' summary " + (c.summary ? "yes" : "no") + " chunks " +
                                 (c.chunks ? "yes" : "no") + " message index " +
                                 (c.message_index ? "yes" : "no");
        SCOPED_TRACE(name);
        OfficialMcapPlan plan;
        plan.profile = c.profile;
        plan.compression = c.compression;
        plan.summary = c.summary;
        plan.chunks = c.chunks;
        plan.message_index = c.message_index;
        plan.topics = {"/front", "/rear"};
        plan.scans = pyxtest::officialScans(40, 2);
        const std::string file = dir.file("scans.mcap");
        ASSERT_EQ(pyxtest::writeOfficialMcap(plan, file), "");

        McapScanIndex index;
        ASSERT_TRUE(index.open(file)) << index.status().what;
        EXPECT_TRUE(index.damage().ok()) << index.damage().what;
        // Messages outside chunks are in no index: read record by record.
        EXPECT_EQ(index.reader().hasSummary(), c.summary && c.chunks);
        ASSERT_EQ(index.scanChannels().size(), 2u);
        EXPECT_EQ(index.scanChannels()[0].scans, 20u);
        expectScans(index, plan, 40);

        // One channel of the two.
        McapScanIndex rear;
        ASSERT_TRUE(rear.open(file, "/rear")) << rear.status().what;
        ASSERT_EQ(rear.size(), 20u);
        EXPECT_EQ(rear.scan(0)->sensor_id, "/rear");
        EXPECT_EQ(rear.scan(19)->host_time_ns, static_cast<std::int64_t>(plan.scans[39].log_time));
        McapScanIndex none;
        EXPECT_FALSE(none.open(file, "/top"));
        EXPECT_NE(none.status().what.find("\"/top\""), std::string::npos) << none.status().what;
    }
}

// A file cut anywhere gives the scans of its whole part, in order, and says
// once what it refused; one cut inside the header is no file at all.
TEST(McapReader, CutFilesGiveTheirWholePart) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    for (const char* compression : {"", "zstd", "lz4"}) {
        for (const bool summary : {true, false}) {
            SCOPED_TRACE(std::string("compression '") + compression + "' summary " +
                         (summary ? "yes" : "no"));
            OfficialMcapPlan plan;
            plan.compression = compression;
            plan.summary = summary;
            plan.scans = pyxtest::officialScans(60, 1);
            const std::string file = dir.file("whole.mcap");
            ASSERT_EQ(pyxtest::writeOfficialMcap(plan, file), "");
            const std::string bytes = readFile(file);
            std::size_t last_count = 0;
            for (std::size_t cut = 0; cut < bytes.size(); cut += 97) {
                SCOPED_TRACE("cut at " + std::to_string(cut) + " of " +
                             std::to_string(bytes.size()));
                vlo::MemoryByteSource source(bytes.data(), cut);
                McapScanIndex index;
                if (!index.open(&source)) {
                    // Too short to hold a header, or no channel yet.
                    EXPECT_LT(cut, bytes.size() / 4) << index.status().what;
                    EXPECT_FALSE(index.status().what.empty());
                    continue;
                }
                // The more of the file, the more scans.
                EXPECT_GE(index.size(), last_count);
                last_count = index.size();
                // A cut in the summary loses no scan: the data section ends
                // whole with its data end record.
                if (index.size() < plan.scans.size()) {
                    EXPECT_EQ(index.damage().code, McapStatus::Truncated) << index.damage().what;
                }
                for (std::size_t i = 0; i < index.size(); ++i) {
                    const vlo::ScanPtr scan = index.scan(i);
                    ASSERT_TRUE(scan);
                    ASSERT_EQ(scan->sequence, plan.scans[i].sequence);
                }
            }
            EXPECT_EQ(last_count, plan.scans.size());
        }
    }
}

// Damage inside a chunk: its CRC fails; a hostile length is refused before
// anything is allocated for it.
TEST(McapReader, RefusesDamageWithItsReason) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    OfficialMcapPlan plan;
    plan.compression = "";
    plan.scans = pyxtest::officialScans(20, 1);
    const std::string file = dir.file("scans.mcap");
    ASSERT_EQ(pyxtest::writeOfficialMcap(plan, file), "");
    const std::string bytes = readFile(file);

    // A digit of a range in the middle of the file.
    std::string flipped = bytes;
    const std::size_t at = flipped.find("1.0", flipped.size() / 2);
    ASSERT_NE(at, std::string::npos);
    flipped[at] = '2';
    vlo::MemoryByteSource source(flipped.data(), flipped.size());
    McapScanIndex index;
    ASSERT_TRUE(index.open(&source)) << index.status().what;
    std::size_t decoded = 0;
    for (std::size_t i = 0; i < index.size(); ++i) {
        decoded += index.scan(i) ? 1 : 0;
    }
    EXPECT_LT(decoded, 20u);
    EXPECT_EQ(index.damage().code, McapStatus::CrcMismatch) << index.damage().what;

    // A chunk that claims 2^60 unpacked bytes.
    std::string huge = bytes;
    const std::size_t chunk = huge.find('\x06', 8 + 9);
    ASSERT_NE(chunk, std::string::npos);
    const std::size_t size_field = chunk + 9 + 16;
    for (int i = 0; i < 8; ++i) {
        huge[size_field + i] = i == 7 ? '\x10' : '\0';
    }
    vlo::MemoryByteSource huge_source(huge.data(), huge.size());
    vlo::McapReader reader;
    ASSERT_TRUE(reader.open(&huge_source).ok());
    std::vector<vlo::McapReader::MessageRef> refs;
    const McapStatus s = reader.index(refs);
    EXPECT_EQ(s.code, McapStatus::TooLarge) << s.what;

    vlo::MemoryByteSource text("not an mcap file at all", 23);
    EXPECT_EQ(reader.open(&text).code, McapStatus::NotMcap);
}

// This project's own files: the scan comes back with the angles it was
// written at, each range on its step.
TEST(McapReader, ReadsOwnWritersScans) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const vlo::ScanGeometry p = pyxtest::typicalGeometry();
    const vlo::LaserScanEncoder encoder(p);
    std::vector<long> ranges(726, 0);
    std::vector<long> levels(726, 0);
    for (int step = 44; step <= 725; ++step) {
        ranges[step] = step == 100 ? 3 : 1000 + step;  // 3: an error code
        levels[step] = step * 2;
    }
    vlo::McapWriter writer;
    vlo::McapWriter::Options options;
    options.sync = false;
    const std::string file = dir.file("own.mcap");
    ASSERT_TRUE(writer.open(file, options));
    const auto schema =
        writer.addSchema(vlo::LaserScanEncoder::SchemaName, vlo::LaserScanEncoder::SchemaEncoding,
                         vlo::LaserScanEncoder::schema());
    const auto channel = writer.addChannel(schema, "/scan", vlo::LaserScanEncoder::MessageEncoding);
    const std::uint64_t t = 1700000000123000000ull;
    ASSERT_TRUE(writer.write(channel, 7, t, t, encoder.encode(t, ranges, 44, 725, &levels)));
    ASSERT_TRUE(writer.close());

    McapScanIndex index;
    ASSERT_TRUE(index.open(file)) << index.status().what;
    ASSERT_EQ(index.size(), 1u);
    const vlo::ScanPtr scan = index.scan(0);
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->sequence, 7u);
    EXPECT_EQ(scan->sensor_time_ms, 1700000000123);
    const vlo::ScanGeometry& g = scan->geometry;
    EXPECT_EQ(g.steps_per_revolution, 1024);
    EXPECT_EQ(g.last_step - g.first_step, 725 - 44);
    for (int step = 44; step <= 725; ++step) {
        const int got = g.first_step + (step - 44);
        ASSERT_NEAR(g.stepToRadian(got), encoder.stepAngle(step), 1e-9);
        ASSERT_EQ(scan->ranges[got], step == 100 ? 0 : 1000 + step);
        ASSERT_EQ(scan->intensities[got], step * 2);
    }
}

}  // namespace
