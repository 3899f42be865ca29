// The protocol engine on virtual time: exact replies, streams, layouts, refusals.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "EmulatedSensor.h"

using pyxemu::EmulatedSensor;
using pyxemu::EmulatorOptions;
using pyxemu::SensorModel;

namespace {

// A reply split at LF; the final empty line shows as a last empty entry.
std::vector<std::string> linesOf(const std::string& reply) {
    // getline adds no entry for what follows the last LF, so "QT\n00P\n\n" gives {"QT", "00P",
    // ""}. A reply that stops before its blank line leaves a non-empty last entry, which the
    // cut-off and flood tests look for.
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(reply);
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// The test's own reading of data lines: checksum, then value characters run
// on across line ends.
std::vector<long> decodeData(const std::vector<std::string>& lines, std::size_t first, int chars) {
    // Reading starts at index first, which is 3 in these tests to pass over the echo, the status
    // and the time line, and stops at the blank line. The text is joined before decoding because a
    // value may begin on one line and end on the next.
    std::string text;
    for (std::size_t i = first; i < lines.size() && !lines[i].empty(); ++i) {
        const std::string& line = lines[i];
        int sum = 0;
        for (std::size_t k = 0; k + 1 < line.size(); ++k) {
            sum += static_cast<unsigned char>(line[k]);
        }
        // The low six bits of the sum are moved up by 0x30 to give a printable character. For "00"
        // the sum is 0x60, the low bits are 0x20, and the result is 0x50, 'P', hence the "00P"
        // seen throughout.
        EXPECT_EQ(line.back(), static_cast<char>((sum & 0x3f) + 0x30)) << line;
        // A full line is 64 value characters and one checksum character.
        EXPECT_LE(line.size(), 65u);
        text += line.substr(0, line.size() - 1);
    }
    // A remainder means that a value lost or gained characters. This is a non-fatal check, so the
    // whole values are still decoded below and the remainder is dropped.
    EXPECT_EQ(text.size() % static_cast<std::size_t>(chars), 0u);
    std::vector<long> values;
    for (std::size_t at = 0; at + static_cast<std::size_t>(chars) <= text.size();
         at += static_cast<std::size_t>(chars)) {
        long v = 0;
        for (int k = 0; k < chars; ++k) {
            // Each character carries six bits, highest first, offset by 0x30. "0?X" holds 0, 15
            // and 40, so the value is 15 * 64 + 40 = 1000.
            v = (v << 6) | (text[at + static_cast<std::size_t>(k)] - 0x30);
        }
        values.push_back(v);
    }
    return values;
}

// Bundles a sensor with the options it was built from. options_ must stay declared before sensor,
// because members are initialised in declaration order and the sensor's constructor is given
// options_. The model name must be one that SensorModel::find knows, since its result is
// dereferenced at once.
struct Engine {
    explicit Engine(const char* model = "PYX-K7QB", EmulatorOptions options = {})
        : options_(withModel(options, model)), sensor(options_, *SensorModel::find(model)) {}
    static EmulatorOptions withModel(EmulatorOptions o, const char* model) {
        o.model = model;
        // A negative clock start becomes 0 here, so the sensor's time equals the time a test
        // passes in and timestamps can be written down exactly. Tests that want a start drawn from
        // the seed must build EmulatedSensor directly.
        if (o.clock_start < 0) {
            o.clock_start = 0;
        }
        return o;
    }
    EmulatorOptions options_;
    EmulatedSensor sensor;
};

// Builds a scan of 726 steps, 0 to 725, from (step, value) pairs; steps not named stay 0. The
// index is not range-checked, so a step must be below 726, and a step named twice keeps its later
// value.
std::vector<long> steps(std::initializer_list<std::pair<int, long>> values) {
    std::vector<long> out(726, 0);
    for (const auto& v : values) {
        out[static_cast<std::size_t>(v.first)] = v.second;
    }
    return out;
}

}  // namespace

TEST(EmulatedSensor, GdReplyOfTinyScanByteForByte) {
    Engine e;
    e.sensor.setFixedScan(steps({{44, 1000}, {45, 1500}, {46, 2000}, {47, 4095}}), {});
    // The laser must be switched on first: a GD request with the laser off is refused with status
    // 10.
    EXPECT_EQ(e.sensor.handleCommand("BM", 0), "BM\n00P\n\n");
    // Time 5000 = 1 * 4096 + 14 * 64 + 8 -> "01>8"; 1000 -> "0?X", 1500 -> "0GL",
    // 2000 -> "0O@", 4095 -> "0oo"; checksums summed by hand.
    EXPECT_EQ(e.sensor.handleCommand("GD0044004701", 5000),
              "GD0044004701\n00P\n01>8G\n0?X0GL0O@0ooG\n\n");
    EXPECT_EQ(e.sensor.lastTimestamp(), 5000);
    const std::vector<long> ranges = e.sensor.lastRanges();
    // lastRanges is indexed by absolute step, not by position in the request. Asking for steps 44
    // to 47 gives 48 entries, with zeros in front of step 44.
    ASSERT_EQ(ranges.size(), 48u);
    EXPECT_EQ(ranges[43], 0);
    EXPECT_EQ(ranges[44], 1000);
    EXPECT_EQ(ranges[47], 4095);
    EXPECT_TRUE(e.sensor.lastIntensities().empty());
}

TEST(EmulatedSensor, ClustersReportTheNearestValidDistance) {
    Engine e;
    // Step 45 holds an error code (below 20 mm): it loses to a real echo,
    // but is reported when a cluster holds nothing else.
    e.sensor.setFixedScan(
        steps({{44, 1000}, {45, 5}, {46, 900}, {47, 7}, {48, 3}, {49, 8}, {50, 5000}}), {});
    e.sensor.handleCommand("BM", 0);
    const auto lines = linesOf(e.sensor.handleCommand("GD0044005003", 0));
    // The request covers steps 44 to 50 in clusters of 3. Steps 44-46 give 900, as the 5 is passed
    // over; steps 47-49 hold error codes alone and give the smallest, 3; step 50 forms a short
    // last cluster and gives 5000.
    EXPECT_EQ(decodeData(lines, 3, 3), (std::vector<long>{900, 3, 5000}));
    // Every step of a cluster is filled with the cluster's value, so the 44 leading zeros are
    // followed by seven entries for the three values sent.
    EXPECT_EQ(e.sensor.lastRanges(),
              (std::vector<long>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0,   0,   0, 0, 0, 0,
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0,   0,   0, 0, 0, 0,
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 900, 900, 900, 3, 3, 3, 5000}));
    // Two characters: values clamp at 4095.
    const auto two = linesOf(e.sensor.handleCommand("GS0050005001", 0));
    // Two characters hold 12 bits, so the 5000 at step 50 comes back as 4095.
    EXPECT_EQ(decodeData(two, 3, 2), (std::vector<long>{4095}));
}

TEST(EmulatedSensor, CountedStreamCountsDownAndEnds) {
    Engine e;
    // After the two steps come cluster 01, skip 1 and count 03. This answer echoes the request
    // unchanged and carries no data; the scans follow through nextStreamScan. No BM is needed, as
    // MD turns the laser on itself.
    EXPECT_EQ(e.sensor.handleCommand("MD0044004501103", 1000), "MD0044004501103\n00P\n\n");
    EXPECT_TRUE(e.sensor.laserOn());
    std::vector<std::string> echoes;
    std::vector<long> due;
    while (e.sensor.streaming()) {
        // The due time has to be noted before the scan is taken, because sending a scan moves it
        // on.
        due.push_back(e.sensor.nextScanDue());
        const auto lines = linesOf(e.sensor.nextStreamScan(e.sensor.nextScanDue()));
        ASSERT_GE(lines.size(), 5u);
        EXPECT_EQ(lines[1], "99b");
        echoes.push_back(lines[0]);
    }
    // The count in the echo is what remains after that scan, so a request for 03 never shows 03 in
    // a scan, and 00 marks the last one.
    EXPECT_EQ(echoes,
              (std::vector<std::string>{"MD0044004501102", "MD0044004501101", "MD0044004501100"}));
    // One revolution (100 ms) to the first scan, then one skipped between two sent.
    EXPECT_EQ(due, (std::vector<long>{1100, 1300, 1500}));
    EXPECT_EQ(e.sensor.scansSent(), 3);
}

TEST(EmulatedSensor, EndlessStreamKeepsCountZeroUntilQt) {
    Engine e;
    // A count of 00 asks for scans without end. The echo then stays at 00, so here it does not
    // mean that the stream is finished.
    e.sensor.handleCommand("MS0044004501000", 0);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(linesOf(e.sensor.nextStreamScan(100 * (i + 1)))[0], "MS0044004501000");
    }
    EXPECT_TRUE(e.sensor.streaming());
    EXPECT_EQ(e.sensor.handleCommand("QT", 600), "QT\n00P\n\n");
    EXPECT_FALSE(e.sensor.streaming());
    EXPECT_FALSE(e.sensor.laserOn());
}

TEST(EmulatedSensor, PairedIntensityLayoutOfFF) {
    Engine e("PYX-K7QB");
    e.sensor.setFixedScan(steps({{44, 1000}, {45, 900}, {46, 2000}, {47, 2100}, {48, 3000}}),
                          steps({{44, 11}, {45, 22}, {46, 33}, {47, 44}, {48, 55}}));
    e.sensor.handleCommand("MD00440048FF001", 0);
    const auto lines = linesOf(e.sensor.nextStreamScan(100));
    EXPECT_EQ(lines[0], "MD00440048FF000");
    // One distance and one intensity for every two steps; the last pair
    // covers the odd step left over.
    EXPECT_EQ(decodeData(lines, 3, 3), (std::vector<long>{900, 22, 2000, 33, 3000, 55}));
    const std::vector<long> r = e.sensor.lastRanges();
    const std::vector<long> i = e.sensor.lastIntensities();
    // The first 44 entries lie before the requested range and are skipped. Both steps of a pair
    // receive the pair's distance and intensity.
    EXPECT_EQ(std::vector<long>(r.begin() + 44, r.end()),
              (std::vector<long>{900, 900, 2000, 2000, 3000}));
    EXPECT_EQ(std::vector<long>(i.begin() + 44, i.end()), (std::vector<long>{22, 22, 33, 33, 55}));
}

TEST(EmulatedSensor, MeLayoutCarriesDistanceAndIntensityPerCluster) {
    Engine e("ZOL-M2RC");
    // This model's steps run from 0 to 1080, so its scans need 1081 entries rather than the 726
    // that steps() makes.
    std::vector<long> ranges(1081, 0), intensities(1081, 0);
    const long r[] = {500, 400, 300, 2000, 1000};
    for (int s = 0; s < 5; ++s) {
        ranges[static_cast<std::size_t>(s)] = r[s];
        intensities[static_cast<std::size_t>(s)] = 100 + s;
    }
    e.sensor.setFixedScan(ranges, intensities);
    EXPECT_EQ(e.sensor.handleCommand("ME0000000402001", 0), "ME0000000402001\n00P\n\n");
    const auto lines = linesOf(e.sensor.nextStreamScan(25));
    // Clusters of 2 over steps 0 to 4 give 400 from step 1, 300 from step 2 and 1000 from step 4
    // alone. Each intensity is 100 plus the step, so it shows which step was chosen.
    EXPECT_EQ(decodeData(lines, 3, 3), (std::vector<long>{400, 101, 300, 102, 1000, 104}));
    EXPECT_EQ(e.sensor.nextScanDue(), 50);  // 2400 rpm: 25 ms per revolution
}

TEST(EmulatedSensor, LongScanSplitsIntoLinesOf64) {
    Engine e;
    e.sensor.handleCommand("BM", 0);
    const auto lines = linesOf(e.sensor.handleCommand("GD0044072501", 0));
    // 682 values * 3 characters = 2046 = 31 * 64 + 62.
    ASSERT_EQ(lines.size(), 3u + 32u + 1u);
    // Entries 3 to 33 are the 31 full lines; entry 34 holds the remaining 62 characters and its
    // checksum.
    for (std::size_t k = 3; k < 34; ++k) {
        EXPECT_EQ(lines[k].size(), 65u);
    }
    EXPECT_EQ(lines[34].size(), 63u);
    EXPECT_EQ(lines[35], "");
    EXPECT_EQ(decodeData(lines, 3, 3).size(), 682u);
    // The room: mostly real distances, a few error codes.
    int valid = 0;
    for (long v : e.sensor.lastRanges()) {
        valid += (v >= 20 && v <= 5600);
    }
    // The limit is kept loose because the scene is generated, not set by the test. The zeros in
    // front of step 44 fall outside the 20 to 5600 window and do not count.
    EXPECT_GT(valid, 300);

    // Steps beyond the measuring area may be asked for; they carry error codes.
    const auto wide = linesOf(e.sensor.handleCommand("GD0000076801", 0));
    EXPECT_EQ(wide[1], "00P");
    const std::vector<long> values = decodeData(wide, 3, 3);
    ASSERT_EQ(values.size(), 769u);
    EXPECT_LT(values[0], 20);
    EXPECT_LT(values[768], 20);
}

TEST(EmulatedSensor, RefusalsAndModes) {
    // One request and the first two characters of the status it must get. Commands are sent as
    // they stand, without BM or any other preparation.
    struct Case {
        const char* model;
        const char* command;
        const char* status;
    };
    const Case cases[] = {
        {"PYX-K7QB", "GD0044072501", "10"},  // laser off
        {"PYX-K7QB", "GD004407250", "07"},   // short request
        {"PYX-K7QB", "GD0044102401", "02"},  // past the revolution
        {"PYX-K7QB", "GD0100005001", "06"},  // first after last
        {"PYX-K7QB", "GDx044072501", "01"},
        {"PYX-K7QB", "MD00440725xx000", "03"},
        {"PYX-K7QB", "MD004407250100x", "05"},
        {"PYX-K7QB", "ME0044072501000", "11"},  // intensity through FF only
        {"PYX-B2", "MD00440725FF000", "11"},
        {"PYX-B2", "ME0044072501000", "11"},
        {"ZOL-M2RC", "MD00001080FF000", "11"},
        {"ZOL-M2RC", "ME0000108001000", "00"},
        {"PYX-K7QB", "SS009600", "08"},
        {"PYX-K7QB", "TM1", "09"},
        {"PYX-K7QB", "XX", "07"},
    };
    for (const Case& c : cases) {
        // A new engine for each case keeps laser, stream and mode changes from leaking into the
        // next one.
        Engine e(c.model);
        const auto lines = linesOf(e.sensor.handleCommand(c.command, 0));
        ASSERT_GE(lines.size(), 2u) << c.command;
        // The echo repeats the command as received, even when it is malformed or unknown.
        EXPECT_EQ(lines[0], c.command);
        EXPECT_EQ(lines[1].substr(0, 2), c.status) << c.model << " " << c.command;
        // No case may change the line rate, which matters most for the refused SS009600.
        EXPECT_EQ(e.sensor.rate(), 115200);
    }
}

TEST(EmulatedSensor, TimestampModeAnswersOnlyTimeCommands) {
    Engine e;
    e.sensor.handleCommand("MD0044072501000", 0);
    // TM0 enters the time mode and ends the running stream. Until TM2 leaves it, QT and a second
    // TM0 are answered with 0E; the sum 0x30 + 0x45 = 0x75 gives the checksum 'e'.
    EXPECT_EQ(e.sensor.handleCommand("TM0", 10), "TM0\n00P\n\n");
    EXPECT_FALSE(e.sensor.streaming());
    EXPECT_EQ(e.sensor.handleCommand("QT", 10), "QT\n0Ee\n\n");
    EXPECT_EQ(e.sensor.handleCommand("TM0", 10), "TM0\n0Ee\n\n");
    // 4096 + 5 ms -> "0105"; sum 0x30+0x31+0x30+0x35 = 0xc6 -> 6 + 0x30.
    EXPECT_EQ(e.sensor.handleCommand("TM1", 4101), "TM1\n00P\n01056\n\n");
    EXPECT_EQ(e.sensor.handleCommand("TM2", 4200), "TM2\n00P\n\n");
    EXPECT_EQ(e.sensor.handleCommand("QT", 4300), "QT\n00P\n\n");

    EmulatorOptions starting;
    starting.timestamp_mode = true;
    Engine s("PYX-K7QB", starting);
    EXPECT_EQ(s.sensor.handleCommand("QT", 0), "QT\n0Ee\n\n");
}

TEST(EmulatedSensor, ClockWrapsAt24Bits) {
    EmulatorOptions options;
    options.clock_start = 0xffffff;
    Engine e("PYX-K7QB", options);
    EXPECT_EQ(e.sensor.clock(0), 0xffffff);
    // 0xffffff + 2 = 0x1000001, of which the low 24 bits are 1.
    EXPECT_EQ(e.sensor.clock(2), 1);
    // Drawn offsets differ by seed and repeat for the same seed.
    EmulatorOptions a, b;
    a.seed = 1;
    b.seed = 2;
    // These are built without Engine, whose withModel would set both clock starts to 0 and make
    // the seeds irrelevant.
    EmulatedSensor sa(a, *SensorModel::find("PYX-K7QB")), sa2(a, *SensorModel::find("PYX-K7QB")),
        sb(b, *SensorModel::find("PYX-K7QB"));
    EXPECT_EQ(sa.clock(0), sa2.clock(0));
    EXPECT_NE(sa.clock(0), sb.clock(0));
}

TEST(EmulatedSensor, OldProtocolUntilSwitched) {
    EmulatorOptions options;
    options.protocol = "1.1";
    Engine e("PYX-K7QB", options);
    // Under the old protocol a status is a bare "E" or "0" with no checksum character. The same QT
    // is accepted with "00P" once TAVO2.0 has been answered.
    EXPECT_EQ(e.sensor.handleCommand("QT", 0), "QT\nE\n\n");
    EXPECT_EQ(e.sensor.handleCommand("PP", 0), "PP\nE\n\n");
    EXPECT_EQ(e.sensor.handleCommand("TAVO2.0", 0), "TAVO2.0\n0\n\n");
    EXPECT_EQ(e.sensor.handleCommand("QT", 0), "QT\n00P\n\n");
}

TEST(EmulatedSensor, ParameterAndVersionLines) {
    Engine e("ZOL-M2RC");
    const auto pp = linesOf(e.sensor.handleCommand("PP", 0));
    // Echo, status, eight parameter lines and the closing blank line make 11.
    ASSERT_EQ(pp.size(), 11u);
    const char* expected[] = {"TYPE:ZOL-M2RC(Quorvi LTD.);",
                              "RMIN:100;",
                              "RMAX:30000;",
                              "RESO:1440;",
                              "STRT:0;",
                              "STOP:1080;",
                              "FRNT:540;",
                              "RATE:2400;"};
    for (std::size_t k = 0; k < 8; ++k) {
        // The last character is the checksum and is cut off before comparing; its value is not
        // checked here.
        EXPECT_EQ(pp[k + 2].substr(0, pp[k + 2].size() - 1), expected[k]);
    }
    EXPECT_EQ(pp[10], "");
    const auto vv = linesOf(e.sensor.handleCommand("VV", 0));
    ASSERT_EQ(vv.size(), 8u);
    const char* tags[] = {"MAKR:", "PROD:", "FIRM:", "PROT:", "SERN:"};
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(vv[k + 2].substr(0, 5), tags[k]);
        // The semicolon stands just before the checksum, so it is the last character but one.
        EXPECT_EQ(vv[k + 2][vv[k + 2].size() - 2], ';');
    }
}

TEST(EmulatedSensor, RateChangeTakesEffectAfterTheAnswer) {
    Engine e;
    EXPECT_EQ(e.sensor.handleCommand("SS057600", 0), "SS057600\n00P\n\n");
    EXPECT_EQ(e.sensor.rate(), 57600);
}

TEST(EmulatedSensor, LineFaults) {
    EmulatorOptions bad_sums;
    bad_sums.checksum_errors = 1.0;
    Engine e("PYX-K7QB", bad_sums);
    e.sensor.handleCommand("BM", 0);
    const auto lines = linesOf(e.sensor.handleCommand("GD0044010001", 0));
    EXPECT_EQ(lines[1], "00P");  // the status line stays intact
    // Starting at 2 takes in the time line as well as the data. The bound leaves out the closing
    // blank line, on which back() would be undefined.
    for (std::size_t k = 2; k + 1 < lines.size(); ++k) {
        int sum = 0;
        for (std::size_t c = 0; c + 1 < lines[k].size(); ++c) {
            sum += static_cast<unsigned char>(lines[k][c]);
        }
        EXPECT_NE(lines[k].back(), static_cast<char>((sum & 0x3f) + 0x30)) << k;
    }

    EmulatorOptions dropping;
    dropping.drop_bytes = 1.0;
    Engine d("PYX-K7QB", dropping);
    // At a rate of 1.0 every byte of the reply is lost, leaving an empty string. The rate can be
    // changed on a running sensor, as the next step shows.
    EXPECT_EQ(d.sensor.handleCommand("QT", 0), "");
    d.sensor.setDropByteRate(0);
    EXPECT_EQ(d.sensor.handleCommand("QT", 0), "QT\n00P\n\n");
}

TEST(EmulatedSensor, StartStreamingAndDeterministicScene) {
    EmulatorOptions options;
    options.start_streaming = true;
    options.seed = 42;
    Engine a("PYX-K7QB", options), b("PYX-K7QB", options);
    ASSERT_TRUE(a.sensor.streaming());
    // Equal seeds give equal replies as long as both engines are asked for the same scans at the
    // same times.
    EXPECT_EQ(a.sensor.nextStreamScan(100), b.sensor.nextStreamScan(100));
    EXPECT_EQ(linesOf(a.sensor.nextStreamScan(200))[0], "MD0044072501000");
    options.seed = 43;
    Engine c("PYX-K7QB", options);
    // This scan is taken and thrown away so that c, like b, is at its second scan when they are
    // compared. The seed is then the one difference between them.
    c.sensor.nextStreamScan(100);
    EXPECT_NE(c.sensor.nextStreamScan(200), b.sensor.nextStreamScan(200));
}

namespace {

bool checksumRight(const std::string& line) {
    int sum = 0;
    for (std::size_t c = 0; c + 1 < line.size(); ++c) {
        sum += static_cast<unsigned char>(line[c]);
    }
    // The empty test must come first, because back() on an empty string is undefined. An empty
    // line counts as wrong.
    return !line.empty() && line.back() == static_cast<char>((sum & 0x3f) + 0x30);
}

}  // namespace

// Each damage kind changes its one thing in the next scan reply, and only
// that; the reply after it is whole again.
TEST(EmulatedSensor, DamageKindsChangeOnlyTheirPart) {
    using pyxemu::Damage;
    const std::string request = "GD0044024001";  // 197 values: 591 characters, 10 lines
    Engine clean;
    clean.sensor.handleCommand("BM", 0);
    const std::vector<std::string> intact = linesOf(clean.sensor.handleCommand(request, 0));
    // Echo, status and time line come first, so the ten data lines are entries 3 to 12, with entry
    // 7 used as the middle one, and entry 13 is blank. The checks below rely on these positions.
    ASSERT_EQ(intact.size(), 1u + 1 + 1 + 10 + 1);

    struct Case {
        Damage kind;
        std::function<void(const std::vector<std::string>&)> check;
    };
    const Case cases[] = {
        {Damage::ChecksumFirst,
         [&](const std::vector<std::string>& l) {
             EXPECT_FALSE(checksumRight(l[3]));
             EXPECT_TRUE(checksumRight(l[7]) && checksumRight(l[12]));
         }},
        {Damage::ChecksumMiddle,
         [&](const std::vector<std::string>& l) {
             EXPECT_FALSE(checksumRight(l[3 + 4]));
             EXPECT_TRUE(checksumRight(l[3]) && checksumRight(l[12]));
         }},
        {Damage::ChecksumLast,
         [&](const std::vector<std::string>& l) {
             EXPECT_FALSE(checksumRight(l[12]));
             EXPECT_TRUE(checksumRight(l[3]) && checksumRight(l[7]));
         }},
        {Damage::EchoRange,
         [&](const std::vector<std::string>& l) { EXPECT_EQ(l[0], "GD0000024001"); }},
        {Damage::EchoCluster,
         [&](const std::vector<std::string>& l) { EXPECT_EQ(l[0], "GD0044024002"); }},
        {Damage::EchoCommand,
         [&](const std::vector<std::string>& l) { EXPECT_EQ(l[0], "GS0044024001"); }},
        {Damage::EchoOverlong,
         [&](const std::vector<std::string>& l) { EXPECT_EQ(l[0], request + "0"); }},
        {Damage::StatusLetters,
         [&](const std::vector<std::string>& l) {
             EXPECT_EQ(l[1].substr(0, 2), "0X");
             // The checksum matches the altered status, so a reader can notice this damage only by
             // looking at the status characters.
             EXPECT_TRUE(checksumRight(l[1]));
         }},
        {Damage::Alphabet,
         [&](const std::vector<std::string>& l) {
             // The NUL is covered by a matching checksum, so the sum alone does not reveal it.
             EXPECT_NE(l[7].find('\0'), std::string::npos);
             EXPECT_TRUE(checksumRight(l[7]));
         }},
        {Damage::ValueShort,
         [&](const std::vector<std::string>& l) { EXPECT_EQ(decodeData(l, 3, 3).size(), 196u); }},
        {Damage::ValuesHalf,
         [&](const std::vector<std::string>& l) { EXPECT_EQ(decodeData(l, 3, 3).size(), 98u); }},
        {Damage::ValueExtra,
         [&](const std::vector<std::string>& l) { EXPECT_EQ(decodeData(l, 3, 3).size(), 198u); }},
        {Damage::CutOff,
         [&](const std::vector<std::string>& l) {
             // The closing blank line is missing, so the reply ends in a non-empty entry.
             EXPECT_EQ(l.size(), intact.size() - 1);
             EXPECT_FALSE(l.back().empty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(pyxemu::damageName(c.kind));
        Engine e;
        e.sensor.handleCommand("BM", 0);
        e.sensor.damageNextScans(c.kind, 1);
        const std::vector<std::string> damaged = linesOf(e.sensor.handleCommand(request, 0));
        c.check(damaged);
        // A cut-off reply also leaves a 300 ms hold for the caller to collect; the other kinds
        // leave none.
        EXPECT_EQ(e.sensor.takeHoldMsec(), c.kind == Damage::CutOff ? 300 : 0);
        // The next one is whole (the room has moved on meanwhile).
        const std::vector<std::string> next = linesOf(e.sensor.handleCommand(request, 0));
        ASSERT_EQ(next.size(), intact.size());
        EXPECT_EQ(next[0], request);
        EXPECT_EQ(next[1], "00P");
        EXPECT_EQ(decodeData(next, 3, 3).size(), 197u);
        // Starting from None, which no case uses, shows that parseDamage really wrote the kind.
        Damage parsed = Damage::None;
        EXPECT_TRUE(pyxemu::parseDamage(pyxemu::damageName(c.kind), parsed));
        EXPECT_EQ(parsed, c.kind);
    }
}

TEST(EmulatedSensor, FloodsAfterAnEchoAndEndlessAcknowledgements) {
    for (const char* command : {"PP", "VV", "QT"}) {
        SCOPED_TRACE(command);
        EmulatorOptions o;
        o.flood = command;
        Engine e("PYX-K7QB", o);
        const std::vector<std::string> reply = linesOf(e.sensor.handleCommand(command, 0));
        EXPECT_EQ(reply[0], command);
        EXPECT_EQ(reply[1], "00P");
        // The flood begins with a normal echo and status, but the blank line that would end the
        // reply does not come. Further lines are fetched with floodChunk until endFlood.
        EXPECT_FALSE(reply.back().empty());  // no end
        EXPECT_TRUE(e.sensor.flooding());
        const std::vector<std::string> more = linesOf(e.sensor.floodChunk());
        EXPECT_GE(more.size(), 32u);
        for (const std::string& l : more) {
            EXPECT_TRUE(checksumRight(l)) << l;
        }
        e.sensor.endFlood();
        EXPECT_EQ(e.sensor.floodChunk(), "");
        if (std::string(command) == "QT") {  // the first QT only
            EXPECT_EQ(e.sensor.handleCommand("QT", 0), "QT\n00P\n\n");
        }
    }
    EmulatorOptions o;
    o.flood = "MD";
    Engine e("PYX-K7QB", o);
    EXPECT_EQ(e.sensor.handleCommand("MD0044072501000", 0), "MD0044072501000\n00P\n\n");
    // The MD flood differs from the others: the first answer is complete, yet no stream starts,
    // and the chunks repeat that same acknowledgement.
    EXPECT_FALSE(e.sensor.streaming());
    EXPECT_EQ(e.sensor.floodChunk().substr(0, 40),
              std::string("MD0044072501000\n00P\n\nMD0044072501000\n00P\n\n").substr(0, 40));
    EXPECT_EQ(e.sensor.handleCommand("QT", 0), "");  // not heard
}

TEST(EmulatedSensor, MotorSpeedAndSlowdown) {
    EmulatorOptions o;
    o.scan_rpm = 50;
    Engine slow("PYX-K7QB", o);
    // 60000 ms / 50 rpm = 1200 ms per revolution, and PP reports the speed that was set.
    EXPECT_EQ(slow.sensor.periodMsec(), 1200);
    EXPECT_NE(slow.sensor.handleCommand("PP", 0).find("RATE:50;"), std::string::npos);
    o.scan_rpm = 0;
    // With scan_rpm at 0 the model's own 600 rpm applies, 100 ms per revolution. The slowdown
    // stretches that to 102 ms, while PP goes on reporting 600.
    o.slowdown = 1.02;
    Engine late("PYX-K7QB", o);
    EXPECT_EQ(late.sensor.periodMsec(), 102);
    EXPECT_NE(late.sensor.handleCommand("PP", 0).find("RATE:600;"), std::string::npos);
    late.sensor.handleCommand("MD0044072501900", 0);
    EXPECT_EQ(late.sensor.nextScanDue(), 102);
    late.sensor.nextStreamScan(102);
    // The skip digit 9 leaves out nine revolutions between two scans, so the next is due ten
    // revolutions later, 10 * 102 = 1020 ms. The first scan was not delayed by the skip.
    EXPECT_EQ(late.sensor.nextScanDue(), 102 + 1020);
}
