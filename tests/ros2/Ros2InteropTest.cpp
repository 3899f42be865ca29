// The ROS 2 library against the other DDS implementation, across
// processes on this machine: pyx-capture publishing the emulator's scans to
// a Fast DDS subscriber, our source reading a Fast DDS publisher (with bad
// input among its samples), topic discovery, and the ROS 2 MCAP profile as
// the reference parsers read it. DDS stays on 127.0.0.1: CYCLONEDDS_URI
// here, the peer's own transport settings there; each test process takes
// a domain of its own.

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "CaptureProcess.h"
#include "NodeScript.h"
#include "PeerScans.h"
#include "SensorEmulator.h"
#include "TempDir.h"
#include "ros2/Ros2ScanSink.h"
#include "ros2/Ros2ScanSource.h"
#include "ros2/Ros2TopicList.h"
#include "scan/ScanSink.h"

namespace {

using pyxtest::CaptureProcess;
using pyxtest::NodeScript;

constexpr int kDeadline = 60000;
constexpr double kPi = 3.14159265358979323846;
constexpr const char* kLaserScanDds = "sensor_msgs::msg::dds_::LaserScan_";

// Unicast discovery on the loopback interface only.
const char* const kLoopbackConfig =
    "<CycloneDDS><Domain id=\"any\"><General><Interfaces><NetworkInterface name=\"lo\"/>"
    "</Interfaces><AllowMulticast>false</AllowMulticast></General><Discovery>"
    "<ParticipantIndex>auto</ParticipantIndex><MaxAutoParticipantIndex>20"
    "</MaxAutoParticipantIndex><Peers><Peer address=\"127.0.0.1\"/></Peers></Discovery>"
    "</Domain></CycloneDDS>";

std::uint32_t bitsOf(float f) {
    std::uint32_t b = 0;
    std::memcpy(&b, &f, 4);
    return b;
}

// One LaserScan as the peer printed it or the MCAP reader decoded it:
// floats as their bits, so NaN compares too.
struct Message {
    std::int64_t sec = 0;
    std::uint32_t nanosec = 0;
    std::string frame_id;
    std::vector<std::uint32_t> fields;  // angle_min .. range_max
    std::vector<std::uint32_t> ranges;
    std::vector<std::uint32_t> intensities;
    std::int64_t stampNs() const { return sec * 1000000000LL + nanosec; }
    bool operator==(const Message& o) const {
        return sec == o.sec && nanosec == o.nanosec && frame_id == o.frame_id &&
               fields == o.fields && ranges == o.ranges && intensities == o.intensities;
    }
};

std::vector<Message> peerScans(const QString& out) {
    std::vector<Message> list;
    std::istringstream lines(out.toStdString());
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word != "scan") {
            continue;
        }
        Message m;
        in >> m.sec >> m.nanosec >> m.frame_id;
        auto hexes = [&in](std::size_t n, std::vector<std::uint32_t>& to) {
            for (std::size_t i = 0; i < n; ++i) {
                std::string h;
                in >> h;
                to.push_back(static_cast<std::uint32_t>(std::stoul(h, nullptr, 16)));
            }
        };
        hexes(7, m.fields);
        std::size_t n = 0;
        in >> n;
        hexes(n, m.ranges);
        in >> n;
        hexes(n, m.intensities);
        list.push_back(m);
    }
    return list;
}

// ZOL-M2RC (100-30000 mm, 1440 steps, data on 0-1080, front 540, 2400 rpm:
// 40 scans a second) sending the same scan every time: measurements, the
// no-echo code 1, error codes and readings at the limit.
struct FixedScan {
    std::vector<long> ranges = std::vector<long>(1081);
    std::vector<long> intensities = std::vector<long>(1081);
    FixedScan() {
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            ranges[i] = i % 11 == 0 ? 1 : i % 7 == 0 ? 3 : i % 13 == 0 ? 30000 : 1000 + long(i);
            intensities[i] = 500 + long(i);
        }
    }
    // The message ROS 2 should see for a scan at stamp_ns, worked out from
    // the sensor's parameters and REP 117 alone.
    Message expected(std::int64_t stamp_ns, const std::string& frame) const {
        Message m;
        m.sec = stamp_ns / 1000000000;
        m.nanosec = static_cast<std::uint32_t>(stamp_ns % 1000000000);
        m.frame_id = frame;
        const double step = 2 * kPi / 1440;
        for (const double v :
             {(0 - 540) * step, (1080 - 540) * step, step, 0.025 / 1440, 0.025, 0.1, 30.0}) {
            m.fields.push_back(bitsOf(static_cast<float>(v)));
        }
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            const long r = ranges[i];
            const float metres = r == 1 || r >= 30000 ? INFINITY
                                 : r <= 100           ? NAN
                                                      : static_cast<float>(r / 1000.0);
            m.ranges.push_back(bitsOf(metres));
            // The intensity capture reports 0 beside an error code.
            m.intensities.push_back(bitsOf(r >= 100 ? static_cast<float>(intensities[i]) : 0.0f));
        }
        return m;
    }
};

class Ros2Interop : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("CYCLONEDDS_URI", kLoopbackConfig, 1);
        // A domain of this process's own, so that tests running at once
        // never meet.
        domain_ = 1 + static_cast<int>(::getpid() % 115) * 2;
        setenv("ROS_DOMAIN_ID", std::to_string(domain_).c_str(), 1);
    }
    QString domain() const { return QString::number(domain_); }
    int domain_ = 0;
};

QJsonObject readJson(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object()
                                       : QJsonObject();
}

std::vector<std::uint32_t> hexArray(const QJsonArray& a) {
    std::vector<std::uint32_t> out;
    for (const QJsonValue& v : a) {
        out.push_back(static_cast<std::uint32_t>(v.toString().toULong(nullptr, 16)));
    }
    return out;
}

struct QosCase {
    const char* name;
    bool reliable;
};

void PrintTo(const QosCase& c, std::ostream* os) {
    *os << c.name;
}

class CaptureToFastDds : public Ros2Interop, public ::testing::WithParamInterface<QosCase> {};

// Every scan pyx-capture takes from the emulator once both ends are matched
// reaches the Fast DDS subscriber, with every value as ROS 2 has it, on
// the topic and type ROS 2 names; the ROS 2 MCAP file written beside it
// holds the same messages as the reference parsers decode them; SIGTERM
// ends the run with status 0.
TEST_P(CaptureToFastDds, EveryScanWithEveryValue) {
    const QosCase qos = GetParam();
    const FixedScan fixed;
    pyxemu::EmulatorOptions options;
    options.model = "ZOL-M2RC";
    pyxemu::SensorEmulator emu(options);
    emu.setFixedScan(fixed.ranges, fixed.intensities);
    ASSERT_TRUE(emu.startPty()) << emu.what();

    QStringList peer_args{"subscribe", domain(), "rt/front_scan"};
    if (qos.reliable) {
        peer_args << "--reliable";
    }
    CaptureProcess peer(peer_args, PYX_FASTDDS_PEER, kDeadline);
    ASSERT_TRUE(peer.waitForErr("ready\n")) << peer.err.toStdString();

    pyxtest::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string file = dir.file("scans.mcap");
    QStringList args{"--ros2",
                     "front_scan",
                     "--frame-id",
                     "base_laser",
                     "--mode",
                     "intensity",
                     "--format",
                     "mcap",
                     "--output",
                     QString::fromStdString(file),
                     "--mcap-profile",
                     "ros2",
                     QString::fromStdString(emu.devicePath())};
    if (qos.reliable) {
        args.insert(2, "--ros2-reliable");
    }
    CaptureProcess capture(args, PYX_CAPTURE_PROGRAM, kDeadline);
    ASSERT_TRUE(capture.waitForErr("1 subscriber(s) on /front_scan")) << capture.err.toStdString();
    ASSERT_TRUE(peer.waitForErr("matched 1")) << peer.err.toStdString();
    const int sent_before_match = emu.scansSent();
    ASSERT_TRUE(peer.waitForErr("received 20\n")) << peer.err.toStdString();
    capture.signal(SIGTERM);
    EXPECT_EQ(capture.finish(), 0) << capture.err.toStdString();
    EXPECT_TRUE(
        capture.err.contains("publishing /front_scan (DDS topic rt/front_scan) on ROS 2 "
                             "domain " +
                             domain()))
        << capture.err.toStdString();

    // The file as ROS 2 tools read it.
    NodeScript node("read-ros2-mcap.js", {file, file + ".json"});
    ASSERT_TRUE(node.started()) << node.what();
    ASSERT_EQ(node.finish(kDeadline), 0) << node.err;
    const QJsonObject doc = readJson(file + ".json");
    EXPECT_EQ(doc.value("profile").toString(), "ros2");
    const QJsonObject schema = doc.value("schemas").toArray().at(0).toObject();
    EXPECT_EQ(schema.value("name").toString(), "sensor_msgs/msg/LaserScan");
    EXPECT_EQ(schema.value("encoding").toString(), "ros2msg");
    // The scan channel: its record comes with the first scan, after others.
    QJsonObject channel;
    for (const QJsonValue& c : doc.value("channels").toArray()) {
        if (c.toObject().value("topic").toString() == "/scan") {
            channel = c.toObject();
        }
    }
    EXPECT_EQ(channel.value("message_encoding").toString(), "cdr");
    std::map<std::int64_t, std::pair<long, Message>> in_file;  // by stamp: sequence, message
    for (const QJsonValue& v : doc.value("messages").toArray()) {
        const QJsonObject o = v.toObject();
        Message m;
        m.sec = o.value("sec").toInteger();
        m.nanosec = static_cast<std::uint32_t>(o.value("nanosec").toInteger());
        m.frame_id = o.value("frame_id").toString().toStdString();
        m.fields = hexArray(o.value("fields").toArray());
        m.ranges = hexArray(o.value("ranges").toArray());
        m.intensities = hexArray(o.value("intensities").toArray());
        EXPECT_EQ(o.value("log_time").toString().toLongLong(), m.stampNs());
        EXPECT_EQ(m, fixed.expected(m.stampNs(), "base_laser"))
            << "file message at " << m.stampNs();
        in_file[m.stampNs()] = {o.value("sequence").toInteger(), m};
    }
    ASSERT_GE(in_file.size(), 20u);

    // What came over DDS: announced as ROS 2 does, each message one of the
    // file's, and none missing from the match on (the peer may still be
    // taking the last ones in).
    peer.signal(SIGTERM);
    ASSERT_EQ(peer.finish(), 0) << peer.err.toStdString();
    const std::string writer = std::string("writer rt/front_scan ") + kLaserScanDds + " " +
                               (qos.reliable ? "reliable" : "best_effort") + " volatile ";
    EXPECT_TRUE(peer.out.contains(QString::fromStdString(writer)))
        << peer.out.left(300).toStdString();
    const std::vector<Message> received = peerScans(peer.out);
    ASSERT_GE(received.size(), 20u);
    std::map<long, bool> got;
    for (const Message& m : received) {
        const auto it = in_file.find(m.stampNs());
        ASSERT_NE(it, in_file.end()) << "a scan at " << m.stampNs() << " that the file lacks";
        EXPECT_EQ(m, it->second.second) << "scan " << it->second.first;
        got[it->second.first] = true;
    }
    for (const auto& entry : in_file) {
        const long sequence = entry.second.first;
        if (sequence > sent_before_match) {
            EXPECT_TRUE(got.count(sequence)) << "scan " << sequence << " never arrived";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Qos, CaptureToFastDds,
                         ::testing::Values(QosCase{"SensorData", false}, QosCase{"Reliable", true}),
                         [](const ::testing::TestParamInfo<QosCase>& p) { return p.param.name; });

// Several sensors: each pose reaches a Fast DDS subscriber that joins once
// pyx-capture is already publishing, as tf2's static listener takes it
// (reliable, transient local) on /tf_static with ROS 2's type name, value
// for value: from base_link to pyx_k, the offsets in metres and the yaw as a
// rotation about z.
TEST_F(Ros2Interop, PosesOnTfStaticReachALateSubscriber) {
    struct Pose {
        const char* arg;
        double x_m, y_m, yaw_rad;
    } const poses[] = {{"pyx_1=200,-150,90", 0.2, -0.15, kPi / 2},
                       {"pyx_2=-300,0,180", -0.3, 0.0, kPi}};
    std::vector<std::unique_ptr<pyxemu::SensorEmulator>> emulators;
    QStringList args{"--ros2", "-q"};
    for (std::size_t k = 0; k < 2; ++k) {
        pyxemu::EmulatorOptions o;
        o.seed = 200 + static_cast<unsigned>(k);
        emulators.push_back(std::make_unique<pyxemu::SensorEmulator>(o));
        ASSERT_TRUE(emulators.back()->startPty()) << emulators.back()->what();
        args << QString::fromStdString(emulators.back()->devicePath()) << "--pose" << poses[k].arg;
    }
    const std::int64_t before_s = std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count();
    CaptureProcess capture(args, PYX_CAPTURE_PROGRAM, kDeadline);
    ASSERT_TRUE(
        capture.waitForErr("publishing the poses of 2 sensors on /tf_static (DDS topic "
                           "rt/tf_static) on ROS 2 domain " +
                           domain()))
        << capture.err.toStdString();

    CaptureProcess peer({"subscribe-tf", domain(), "rt/tf_static"}, PYX_FASTDDS_PEER, kDeadline);
    ASSERT_TRUE(peer.waitForErr("received 1\n")) << peer.err.toStdString();
    peer.signal(SIGTERM);
    ASSERT_EQ(peer.finish(), 0) << peer.err.toStdString();
    capture.signal(SIGTERM);
    EXPECT_EQ(capture.finish(), 0) << capture.err.toStdString();

    EXPECT_TRUE(
        peer.out.contains("writer rt/tf_static tf2_msgs::msg::dds_::TFMessage_ reliable "
                          "transient_local "))
        << peer.out.toStdString();
    std::vector<std::string> lines;
    std::istringstream out(peer.out.toStdString());
    for (std::string line; std::getline(out, line);) {
        if (line.rfind("transform ", 0) == 0) {
            lines.push_back(line);
        }
    }
    ASSERT_EQ(lines.size(), 2u) << peer.out.toStdString();
    for (std::size_t k = 0; k < 2; ++k) {
        std::istringstream in(lines[k]);
        std::string word, parent, child;
        std::int64_t sec = 0;
        std::uint32_t nanosec = 0;
        in >> word >> sec >> nanosec >> parent >> child;
        EXPECT_EQ(parent, "base_link");
        EXPECT_EQ(child, "pyx_" + std::to_string(k + 1));
        EXPECT_GE(sec, before_s);
        EXPECT_LE(sec, before_s + kDeadline / 1000);
        EXPECT_LT(nanosec, 1000000000u);
        const double want[7] = {poses[k].x_m,
                                poses[k].y_m,
                                0,
                                0,
                                0,
                                std::sin(poses[k].yaw_rad / 2),
                                std::cos(poses[k].yaw_rad / 2)};
        for (double w : want) {
            std::string h;
            in >> h;
            const std::uint64_t bits = std::stoull(h, nullptr, 16);
            double v = 0;
            std::memcpy(&v, &bits, 8);
            EXPECT_NEAR(v, w, 1e-12) << child;
        }
    }
}

// A sink that keeps what it is given.
class Collector : public vlo::ScanSink {
public:
    void onScan(const vlo::ScanPtr& scan) override {
        std::lock_guard<std::mutex> lock(lock_);
        scans_.push_back(scan);
        changed_.notify_all();
    }
    bool waitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(lock_);
        return changed_.wait_for(lock, std::chrono::milliseconds(kDeadline),
                                 [&] { return scans_.size() >= count; });
    }
    std::vector<vlo::ScanPtr> scans() {
        std::lock_guard<std::mutex> lock(lock_);
        return scans_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<vlo::ScanPtr> scans_;
};

// Our source takes a Fast DDS publisher's LaserScans as scans, value for
// value; a message of mismatched lengths, a sample that is no CDR
// LaserScan and a publisher of another type under the same name are
// refused with a reason and never stop it.
TEST_F(Ros2Interop, SourceReadsAFastDdsPublisherAndRefusesBadInput) {
    vlo::Ros2ScanSource source;
    Collector collector;
    source.addSink(&collector);
    std::mutex notices_lock;
    std::vector<std::string> notices;
    source.setNoticeHandler([&](const std::string& text) {
        std::lock_guard<std::mutex> lock(notices_lock);
        notices.push_back(text);
    });
    ASSERT_TRUE(source.start()) << source.failure().what;
    EXPECT_EQ(source.domain(), domain_);

    CaptureProcess peer(
        {"publish", domain(), "rt/scan", "20", "--bad", "--garbage", "--foreign", "rt/scan"},
        PYX_FASTDDS_PEER, kDeadline);
    ASSERT_TRUE(peer.waitForErr("published 20")) << peer.err.toStdString();
    ASSERT_TRUE(collector.waitFor(20)) << collector.scans().size() << " scans";

    const std::vector<vlo::ScanPtr> scans = collector.scans();
    ASSERT_EQ(scans.size(), 20u);
    for (std::size_t n = 0; n < scans.size(); ++n) {
        const vlo::Scan& s = *scans[n];
        const pyxtest::PeerScan want = pyxtest::peerScan(static_cast<int>(n) + 1);
        EXPECT_EQ(s.sensor_id, "/scan");
        EXPECT_EQ(s.host_time_ns, want.sec * 1000000000LL + want.nanosec) << n;
        EXPECT_EQ(s.geometry.steps_per_revolution, 720);
        EXPECT_EQ(s.geometry.min_distance, 50);
        EXPECT_EQ(s.geometry.max_distance, 20000);
        EXPECT_EQ(s.geometry.scan_rpm, 1200);
        EXPECT_NEAR(s.geometry.stepToRadian(0), -1.0, kPi / 720);
        EXPECT_NEAR(s.geometry.stepToRadian(360), want.angle_max, kPi / 720);
        ASSERT_EQ(s.ranges.size(), 361u);
        ASSERT_EQ(s.intensities.size(), 361u);
        const long specials[] = {1, 0, 0, 0, 1, 20000};  // +inf NaN -inf below above at-max
        for (std::size_t i = 0; i < s.ranges.size(); ++i) {
            const long mm = i < 6 ? specials[i] : std::lround(double{want.ranges[i]} * 1000);
            EXPECT_EQ(s.ranges[i], mm) << "scan " << n << " step " << i;
            EXPECT_EQ(s.intensities[i], 100 + static_cast<long>(i));
        }
    }
    // Every bad message told and counted, the garbage dropped before it got
    // here, and the scans numbered with the refused messages among them.
    peer.signal(SIGTERM);
    EXPECT_EQ(peer.finish(), 0) << peer.err.toStdString();
    source.stop();
    const vlo::Ros2ScanSource::Counts c = source.counts();
    EXPECT_EQ(c.delivered, 20u);
    EXPECT_EQ(c.refused, c.received - c.delivered);
    EXPECT_GE(c.refused, 1u);
    EXPECT_EQ(c.foreign, 1u);
    EXPECT_GT(scans.back()->sequence, 20u);
    std::lock_guard<std::mutex> lock(notices_lock);
    bool refused = false;
    bool foreign = false;
    for (const std::string& text : notices) {
        refused =
            refused || text.find("refused: 361 ranges but 5 intensities") != std::string::npos;
        foreign = foreign || text.find("std_msgs/msg/String") != std::string::npos;
    }
    EXPECT_TRUE(refused && foreign) << notices.size() << " notices";
}

// Discovery lists the domain's topics by their ROS 2 names and types, and
// the LaserScan ones alone on request.
TEST_F(Ros2Interop, TopicListFindsTheLaserScanTopics) {
    vlo::Ros2TopicList list;
    ASSERT_TRUE(list.open()) << list.what();
    CaptureProcess peer({"publish", domain(), "rt/robot/scan", "1", "--foreign", "rt/chatter"},
                        PYX_FASTDDS_PEER, kDeadline);
    ASSERT_TRUE(peer.waitForErr("ready")) << peer.err.toStdString();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadline);
    std::vector<vlo::Ros2TopicList::Topic> topics;
    while (std::chrono::steady_clock::now() < deadline && (topics = list.topics()).size() < 2) {
        ::poll(nullptr, 0, 20);
    }
    ASSERT_EQ(topics.size(), 2u);
    EXPECT_EQ(topics[0].name, "/chatter");
    EXPECT_EQ(topics[0].type, "std_msgs::msg::dds_::String_");
    EXPECT_FALSE(topics[0].laser_scan);
    EXPECT_EQ(topics[1].name, "/robot/scan");
    EXPECT_EQ(topics[1].dds_name, "rt/robot/scan");
    EXPECT_TRUE(topics[1].laser_scan);
    EXPECT_EQ(topics[1].publishers, 1);
    const auto scans = list.topics(true);
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].name, "/robot/scan");

    // A publisher that goes away leaves the list.
    peer.signal(SIGTERM);
    EXPECT_EQ(peer.finish(), 0);
    while (std::chrono::steady_clock::now() < deadline && !list.topics().empty()) {
        ::poll(nullptr, 0, 20);
    }
    EXPECT_TRUE(list.topics().empty());
}

// Bad settings are refused with their reason, before anything is captured.
TEST_F(Ros2Interop, BadDomainsAndTopicsAreRefusedWithTheReason) {
    setenv("ROS_DOMAIN_ID", "abc", 1);
    const pyxtest::ToolRun bad_env = pyxtest::runTool({"--ros2", "/dev/null"});
    EXPECT_EQ(bad_env.exit_code, 1);
    EXPECT_TRUE(bad_env.err.contains("ROS_DOMAIN_ID 'abc' is no domain id"))
        << bad_env.err.toStdString();
    vlo::Ros2ScanSource source;
    EXPECT_FALSE(source.start());
    EXPECT_NE(source.failure().what.find("ROS_DOMAIN_ID 'abc'"), std::string::npos);
    vlo::Ros2TopicList list;
    EXPECT_FALSE(list.open());
    EXPECT_NE(list.what().find("ROS_DOMAIN_ID"), std::string::npos);

    // Command lines that cannot work: exit status 2 with the reason.
    struct BadLine {
        QStringList args;
        const char* reason;
    } const lines[] = {
        {{"--ros2", "/1scan", "/dev/null"}, "'/1scan' is no ROS 2 topic name"},
        {{"--ros2", "--from-recording", "/tmp"}, "--ros2 cannot be used with --from-recording"},
        {{"--mcap-profile", "ros2", "/dev/null"}, "--mcap-profile needs --format mcap"},
        {{"--format", "mcap", "--output", "/tmp/x.mcap", "--mcap-profile", "ros1", "/dev/null"},
         "--mcap-profile: expected foxglove or ros2"},
        {{"--frame-id", "x", "/dev/null"}, "--frame-id needs --ros2"},
    };
    for (const BadLine& line : lines) {
        const pyxtest::ToolRun run = pyxtest::runTool(line.args);
        EXPECT_EQ(run.exit_code, 2) << line.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(line.reason)) << run.err.toStdString();
    }
}

}  // namespace

namespace {

// Our publisher and our subscriber in one process, reliable so that every
// scan counts: scans come out as they went in, and a sink that was closed
// publishes again once it is opened again.
TEST_F(Ros2Interop, SinkPublishesToTheSourceAcrossAReopen) {
    vlo::Ros2Options options;
    options.topic = "sink_test";
    options.reliable = true;
    options.frame_id = "x";
    vlo::Ros2ScanSource source(options);
    Collector collector;
    source.addSink(&collector);
    ASSERT_TRUE(source.start()) << source.failure().what;
    vlo::Ros2ScanSink sink(options);
    std::atomic<int> seen{0};
    sink.setSubscriberHandler([&](int n) { seen = n; });

    auto scan = std::make_shared<vlo::Scan>();
    scan->host_time_ns = 1234567890123;
    scan->geometry = {"PYX-K7QB", 20, 5600, 1024, 44, 725, 384, 600};
    scan->settings.first_step = 44;
    scan->settings.last_step = 725;
    scan->ranges.assign(726, 1500);
    std::size_t sent = 0;
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(sink.open()) << sink.what();
        EXPECT_EQ(sink.ddsTopic(), "rt/sink_test");
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadline);
        while (sink.subscribers() < 1 && std::chrono::steady_clock::now() < deadline) {
            ::poll(nullptr, 0, 10);
        }
        ASSERT_EQ(sink.subscribers(), 1);
        for (int i = 0; i < 3; ++i) {
            sink.onScan(scan);
            ++sent;
            ASSERT_TRUE(collector.waitFor(sent));  // one at a time: nothing is dropped
        }
        sink.close();
        EXPECT_EQ(sink.published(), 3u * (round + 1));
    }
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(sink.droppedScans(), 0u);
    const auto scans = collector.scans();
    ASSERT_EQ(scans.size(), 6u);
    for (const vlo::ScanPtr& s : scans) {
        EXPECT_EQ(s->sensor_id, "/sink_test");
        EXPECT_EQ(s->host_time_ns, 1234567890123);
        ASSERT_EQ(s->ranges.size(), 682u);
        EXPECT_EQ(s->ranges.front(), 1500);
        EXPECT_NEAR(s->geometry.stepToRadian(0), scan->geometry.stepToRadian(44), 1e-6);
    }
    source.stop();
}

}  // namespace
