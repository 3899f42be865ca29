// pyx-capture with several sensors at once: emulators on pseudo-terminals,
// each with its own serial number and its own scene, captured side by side
// into one MCAP file that the official reader (tests/interop) reads back:
// every scan of each sensor on its own channel and in its own frame, each
// pose as a transform, and a sensor lost mid-run leaving the others going;
// the file played back with both sensors together.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CaptureProcess.h"
#include "NodeScript.h"
#include "SensorEmulator.h"
#include "TempDir.h"
#include "mcap/McapFileSource.h"
#include "scan/ScanSink.h"

namespace {

// In milliseconds. Each run, script or wait gets the whole budget for itself, so a test of several
// steps may take longer than one deadline before it fails.
constexpr int kDeadline = 60000;
// Both what the runs ask for with --scans and what the checks expect of a sensor that runs to its
// end, so the two cannot drift apart.
constexpr int kScans = 12;

// Sensor k sends the same distance at every step, its own: 1000 + 250 k mm.
long distanceOf(std::size_t k) {
    // k counts from 0 while the names count from 1: pyx_1 (k = 0) sends 1000 mm, pyx_2 sends 1250
    // mm, pyx_4 sends 1750 mm. As no two sensors share a distance, a single range tells whose scan
    // it is.
    return 1000 + 250 * static_cast<long>(k);
}

// Owns the emulators, so it must outlive the capture that reads their lines. devices holds the
// paths in the order of k, which is also the order on the command line. When an emulator does not
// start, the constructor stops there and devices stays short; that is why the tests compare its
// size with the wanted count before they go on.
struct Sensors {
    std::vector<std::unique_ptr<pyxemu::SensorEmulator>> emulators;
    QStringList devices;

    // hangup_of: the sensor whose line closes after hangup_after scans; -1
    // for none.
    Sensors(std::size_t n, int hangup_of = -1, int hangup_after = -1) {
        for (std::size_t k = 0; k < n; ++k) {
            pyxemu::EmulatorOptions o;
            o.seed = 100 + static_cast<unsigned>(k);  // serial number E0000100, E0000101, ...
            // The default of -1 equals no k, so without hangup_of no emulator gets a hangup.
            if (static_cast<int>(k) == hangup_of) {
                o.hangup_after = hangup_after;
            }
            emulators.push_back(std::make_unique<pyxemu::SensorEmulator>(o));
            // The same value at all 1081 steps: whichever beam a check picks, the expected
            // distance is the same.
            emulators.back()->setFixedScan(std::vector<long>(1081, distanceOf(k)));
            // A fatal assertion cannot be used in a constructor, so the failure is recorded and
            // the short device list tells the test.
            if (!emulators.back()->startPty()) {
                ADD_FAILURE() << emulators.back()->what();
                return;
            }
            devices << QString::fromStdString(emulators.back()->devicePath());
        }
    }
};

// The X,Y,YAW text for --pose, in mm, mm and degrees: "0,-50,0" for k = 0, "100,-50,90" for k = 1,
// "300,-50,270" for k = 3. The expected transforms in the tests repeat these formulas in metres
// and radians, so a change here must be made there too.
std::string poseOf(std::size_t k) {
    return std::to_string(100 * static_cast<int>(k)) + ",-50," + std::to_string(90 * k);
}

// What the official reader found, by topic.
struct Topic {
    std::string schema;
    std::vector<QJsonObject> messages;  // their data, in file order
    // Parallel to messages: sequences[i] belongs to messages[i].
    std::vector<std::uint32_t> sequences;
};

// Lets read-mcap.js turn the file into JSON and sorts its messages by topic. An empty map means
// that the reading failed, with the failure already recorded; *complete is then left as it was, so
// callers set it to false first and check the map before they use it.
std::map<std::string, Topic> readByTopic(const std::string& file, bool* complete) {
    std::map<std::string, Topic> topics;
    const std::string out = file + ".read.json";
    pyxtest::NodeScript node("read-mcap.js", {file, out});
    // finish() is reached only if the script started; either way the one failure branch reports
    // both the start error and the script's own error output.
    if (!node.started() || node.finish(kDeadline) != 0) {
        ADD_FAILURE() << node.what() << node.err;
        return topics;
    }
    QFile f(QString::fromStdString(out));
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no " << out;
        return topics;
    }
    const QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
    *complete = doc.value("complete").toBool();
    std::map<int, std::string> topic_of;
    // The channels come first because a message names its channel by id only. A channel without
    // messages still gets its entry here, so its schema can be checked.
    for (const QJsonValue& v : doc.value("channels").toArray()) {
        const QJsonObject c = v.toObject();
        topic_of[c.value("id").toInt()] = c.value("topic").toString().toStdString();
        topics[topic_of[c.value("id").toInt()]].schema = c.value("schema").toString().toStdString();
    }
    for (const QJsonValue& v : doc.value("messages").toArray()) {
        const QJsonObject m = v.toObject();
        // A message of an unlisted channel id lands under the empty topic name instead of being
        // lost silently.
        Topic& t = topics[topic_of[m.value("channel").toInt()]];
        // The payload is a JSON text inside the JSON document, so it takes a second parse.
        t.messages.push_back(QJsonDocument::fromJson(m.value("data").toString().toUtf8()).object());
        t.sequences.push_back(static_cast<std::uint32_t>(m.value("sequence").toInteger()));
    }
    return topics;
}

// The arguments of a run with all the devices. The list is returned by value, so a test can append
// its further options to the result with <<.
QStringList captureArgs(const Sensors& sensors, const std::string& file, bool with_poses) {
    // The order of the devices decides the names: the first becomes pyx_1, the second pyx_2, as
    // the poses below and the checks assume.
    QStringList args = sensors.devices;
    args << "--scans" << QString::number(kScans) << "--format"
         << "mcap"
         << "--output" << QString::fromStdString(file) << "-q";
    // Without with_poses the condition is false at once and no --pose is added.
    for (std::size_t k = 0; with_poses && k < static_cast<std::size_t>(sensors.devices.size());
         ++k) {
        // For k = 1 this gives "--pose pyx_2=100,-50,90".
        args << "--pose"
             << QString::fromStdString("pyx_" + std::to_string(k + 1) + "=" + poseOf(k));
    }
    return args;
}

// Sensor k's scans, all of them, on /pyx_k/scan in the frame pyx_k with its
// own distances; sequences 1, 2, ... without a gap.
void expectScansOf(const std::map<std::string, Topic>& topics, std::size_t k, std::size_t count) {
    // count is a parameter because a sensor lost mid-run has fewer scans than kScans.
    const std::string name = "pyx_" + std::to_string(k + 1);
    const auto it = topics.find("/" + name + "/scan");
    // A fatal assertion leaves only this helper, not the test that called it: the checks of the
    // other sensors still run.
    ASSERT_NE(it, topics.end()) << name;
    const Topic& t = it->second;
    EXPECT_EQ(t.schema, "foxglove.LaserScan");
    ASSERT_EQ(t.messages.size(), count) << name;
    for (std::size_t i = 0; i < t.messages.size(); ++i) {
        EXPECT_EQ(t.messages[i].value("frame_id").toString().toStdString(), name);
        const QJsonArray ranges = t.messages[i].value("ranges").toArray();
        ASSERT_FALSE(ranges.isEmpty());
        // The file holds metres: the 1250 mm of k = 1 must read 1.25. The assertion above keeps
        // the index valid, as an empty array has no middle element.
        EXPECT_DOUBLE_EQ(ranges[ranges.size() / 2].toDouble(), distanceOf(k) / 1000.0)
            << name << " scan " << i << ": another sensor's scan";
        // Message 0 must carry sequence 1. A scan that was dropped, doubled or put on another
        // channel breaks the run of numbers from that point on.
        EXPECT_EQ(t.sequences[i], i + 1) << name;
    }
}

// The last link statistics object of each sensor among objects (each names
// its sensor), by name; an object that names none is under "".
std::map<std::string, QJsonObject> lastBySensor(const std::vector<QJsonObject>& objects) {
    // Later objects overwrite earlier ones of the same sensor, so the input must be in the order
    // of writing for the final counts to remain.
    std::map<std::string, QJsonObject> last;
    for (const QJsonObject& o : objects) {
        last[o.value("sensor").toString().toStdString()] = o;
    }
    return last;
}

// Sensor k's final counts: every scan, none rejected, none dropped; and the
// line the run ends with for it agrees.
void expectFinalStatsOf(const std::map<std::string, QJsonObject>& last, std::size_t n,
                        const QString& err) {
    // An object without a name would add the key "" and make the map one larger than n, so this
    // count also catches a missing name.
    ASSERT_EQ(last.size(), n) << "an object per sensor, each naming it";
    for (std::size_t k = 0; k < n; ++k) {
        const std::string name = "pyx_" + std::to_string(k + 1);
        const auto it = last.find(name);
        ASSERT_NE(it, last.end()) << name;
        EXPECT_EQ(it->second.value("scans").toInteger(), kScans) << name;
        EXPECT_EQ(it->second.value("dropped").toInteger(), 0) << name;
        EXPECT_GT(it->second.value("bytes_in").toInteger(), 0) << name;
        // The number of replies is taken from the statistics object and then looked for in the
        // text, so the line on standard error and the object must agree on it. The leading 0
        // requires that none was rejected.
        const QString line =
            QString::fromStdString("pyx-capture: " + name + ": 0 of %1 replies rejected")
                .arg(it->second.value("replies").toInteger());
        EXPECT_TRUE(err.contains(line)) << line.toStdString() << "\n" << err.toStdString();
    }
}

// Reads a file of one JSON object per line. A file that does not open is recorded as a failure and
// gives an empty list, which the callers' count of sensors then rejects too.
std::vector<QJsonObject> jsonLines(const std::string& path) {
    std::vector<QJsonObject> objects;
    QFile f(QString::fromStdString(path));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // The newline that ends the last line leaves an empty piece after the split; it is no
        // object.
        if (!line.isEmpty()) {
            objects.push_back(QJsonDocument::fromJson(line).object());
            // A line that does not parse gives an empty object, so this catches broken JSON as
            // well as "{}".
            EXPECT_FALSE(objects.back().isEmpty()) << line.toStdString();
        }
    }
    return objects;
}

// The parameter is the number of sensors.
class CaptureSeveral : public ::testing::TestWithParam<std::size_t> {};

// One run writes both the MCAP file and the --stats file, so that the counters in the two can be
// compared object by object at the end.
TEST_P(CaptureSeveral, EverySensorsScansOnItsOwnChannelAndEachPoseAsATransform) {
    const std::size_t n = GetParam();
    Sensors sensors(n);
    ASSERT_EQ(static_cast<std::size_t>(sensors.devices.size()), n);
    pyxtest::TempDir dir;
    const std::string file = dir.file("several.mcap");
    const std::string stats = dir.file("stats.jsonl");
    const pyxtest::ToolRun run = pyxtest::runTool(captureArgs(sensors, file, true)
                                                      << "--stats" << QString::fromStdString(stats),
                                                  PYX_CAPTURE_PROGRAM, kDeadline);
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    bool complete = false;
    const auto topics = readByTopic(file, &complete);
    ASSERT_FALSE(topics.empty());
    EXPECT_TRUE(complete);
    EXPECT_EQ(topics.count("/scan"), 0u) << "no single-sensor topic";
    for (std::size_t k = 0; k < n; ++k) {
        expectScansOf(topics, k, kScans);
    }
    const auto tf = topics.find("/tf");
    ASSERT_NE(tf, topics.end());
    EXPECT_EQ(tf->second.schema, "foxglove.FrameTransform");
    // Exactly one transform per sensor, in the order of the sensors: the loop below takes message
    // k for sensor k.
    ASSERT_EQ(tf->second.messages.size(), n);
    for (std::size_t k = 0; k < n; ++k) {
        const QJsonObject& m = tf->second.messages[k];
        EXPECT_EQ(m.value("parent_frame_id").toString(), "base_link");
        EXPECT_EQ(m.value("child_frame_id").toString().toStdString(),
                  "pyx_" + std::to_string(k + 1));
        const QJsonObject t = m.value("translation").toObject();
        // The pose went in as millimetres and is stored as metres: 100 k mm becomes 0.1 k, and -50
        // mm becomes -0.05.
        EXPECT_DOUBLE_EQ(t.value("x").toDouble(), 0.1 * static_cast<double>(k));
        EXPECT_DOUBLE_EQ(t.value("y").toDouble(), -0.05);
        const QJsonObject r = m.value("rotation").toObject();
        // Wraps the yaw to -180 .. 180 degrees before it is halved for the quaternion. The fourth
        // sensor's 270 becomes -90, so z is about -0.707 and w about +0.707. Unwrapped, the half
        // angle of 135 degrees would give both with opposite signs: the same rotation, but not the
        // same numbers.
        const double yaw = std::remainder(90.0 * static_cast<double>(k), 360.0) * M_PI / 180.0;
        EXPECT_NEAR(r.value("z").toDouble(), std::sin(yaw / 2), 1e-12) << k;
        EXPECT_NEAR(r.value("w").toDouble(), std::cos(yaw / 2), 1e-12) << k;
    }
    // The links' counters: one channel, each object naming its sensor; the
    // same final objects as --stats wrote.
    const auto diagnostics = topics.find("/diagnostics");
    ASSERT_NE(diagnostics, topics.end());
    EXPECT_EQ(diagnostics->second.schema, "pyx.LinkStats");
    const auto in_file = lastBySensor(diagnostics->second.messages);
    expectFinalStatsOf(in_file, n, run.err);
    const auto written = lastBySensor(jsonLines(stats));
    expectFinalStatsOf(written, n, run.err);
    // Counters and names must match in full; comparing whole objects also notices a field that one
    // side has and the other lacks.
    for (const auto& w : written) {
        QJsonObject a = w.second;
        QJsonObject b = in_file.at(w.first);
        a.remove("t");  // counted from the file's and the writer's start
        b.remove("t");
        EXPECT_EQ(a, b) << w.first;
    }
}

// Four sensors bring in the pose of 270 degrees, the one whose yaw has to be wrapped.
INSTANTIATE_TEST_SUITE_P(TwoAndFour, CaptureSeveral, ::testing::Values(2, 4));

// What the scans of two sensors are told in playback, in order.
class PlayedScans : public vlo::ScanSink {
public:
    // Keeps the scans in the order of the calls, which is the order that expectBothInTimeOrder
    // judges.
    void onScan(const vlo::ScanPtr& scan) override {
        std::lock_guard<std::mutex> lock(lock_);
        scans_.push_back(scan);
    }
    void onEnd(const vlo::ScanFailure&) override {
        std::lock_guard<std::mutex> lock(lock_);
        ended_ = true;
        changed_.notify_all();
    }
    std::vector<vlo::ScanPtr> waitForEnd() {
        std::unique_lock<std::mutex> lock(lock_);
        // The predicate covers an end that came before the wait began, as well as a spurious
        // wakeup. If the deadline passes first, the scans received so far are returned, and the
        // caller's check of their number fails.
        changed_.wait_for(lock, std::chrono::milliseconds(kDeadline), [this] { return ended_; });
        return scans_;
    }

private:
    std::mutex lock_;  // guards scans_ and ended_
    std::condition_variable changed_;
    std::vector<vlo::ScanPtr> scans_;
    bool ended_ = false;
};

// A set of extra options for pyx-capture, and the name its test instance goes by.
struct ProfileCase {
    const char* name;
    QStringList args;
};

// GoogleTest finds this by the type's namespace and prints the name for a parameter; without it
// the struct would be shown as raw bytes.
void PrintTo(const ProfileCase& c, std::ostream* os) {
    *os << c.name;
}

// The same playback checks for each output profile: the reader must give equal sensors, poses and
// scans whichever way the file encodes them.
class CaptureSeveralPlayback : public ::testing::TestWithParam<ProfileCase> {};

// Plays file to its end, as fast as it reads, after checking its two
// sensors: /pyx_k/scan in the frame pyx_k, placed by poseOf(k - 1).
std::vector<vlo::ScanPtr> playedAndPlaced(const std::string& file) {
    vlo::McapFileSource::Options options;
    options.as_fast_as_possible = true;
    vlo::McapFileSource source(file, options);
    PlayedScans played;
    // The sink is added before start(), so that it is there for the first scan.
    source.addSink(&played);
    if (!source.open()) {
        // An empty result stands for a failure that is already recorded; the callers' size checks
        // then end the test.
        ADD_FAILURE() << source.failure().what;
        return {};
    }
    EXPECT_TRUE(source.carriesTransforms());
    EXPECT_EQ(source.damage(), "");
    EXPECT_EQ(source.sensors().size(), 2u);
    // Runs over the sensors found, not over two: a wrong number fails the expectation above
    // without an index out of range here.
    for (std::size_t k = 0; k < source.sensors().size(); ++k) {
        const vlo::McapSensorFrames::Sensor& s = source.sensors()[k];
        EXPECT_EQ(s.sensor_id, "/pyx_" + std::to_string(k + 1) + "/scan");
        EXPECT_EQ(s.frame_id, "pyx_" + std::to_string(k + 1));
        EXPECT_TRUE(s.placed) << s.sensor_id;
        EXPECT_EQ(s.parent_frame, "base_link");
        // Back in millimetres and degrees, as poseOf gave them: 100, -50 and 90 for the second
        // sensor. The tolerance allows for the rounding on the way through metres and a
        // quaternion.
        EXPECT_NEAR(s.x_mm, 100.0 * static_cast<double>(k), 1e-9);
        EXPECT_NEAR(s.y_mm, -50.0, 1e-9);
        EXPECT_NEAR(s.yaw_deg, 90.0 * static_cast<double>(k), 1e-9);
    }
    if (!source.start()) {
        ADD_FAILURE() << source.failure().what;
        return {};
    }
    std::vector<vlo::ScanPtr> scans = played.waitForEnd();
    // Must come before the return: played is declared after source and is destroyed first, while
    // source was given a pointer to it.
    source.stop();
    return scans;
}

// Every scan of both sensors, by log time, each with its own distances and
// each sensor's sequence 1 .. kScans.
void expectBothInTimeOrder(const std::vector<vlo::ScanPtr>& scans) {
    // A sensor not seen yet starts at 0, so the increment below expects 1 for its first scan.
    std::map<std::string, std::uint64_t> last;  // sequence, by sensor
    for (std::size_t i = 0; i < scans.size(); ++i) {
        const vlo::Scan& s = *scans[i];
        if (i > 0) {
            // Equal times are allowed, since scans of two sensors may fall on the same instant.
            EXPECT_GE(s.host_time_ns, scans[i - 1]->host_time_ns) << i;
        }
        // Any id but the first sensor's is taken as the second's; the next expectation then fails
        // if it is neither.
        const std::size_t k = s.sensor_id == "/pyx_1/scan" ? 0 : 1;
        EXPECT_EQ(s.sensor_id, "/pyx_" + std::to_string(k + 1) + "/scan");
        EXPECT_EQ(s.sequence, ++last[s.sensor_id]) << s.sensor_id;
        ASSERT_FALSE(s.ranges.empty());
        // Whole millimetres here, not metres: playback gives the ranges back in the sensor's unit.
        EXPECT_EQ(s.ranges[s.ranges.size() / 2], distanceOf(k)) << "another sensor's scan";
    }
    // The check in the loop proves that there is no gap but not that the end was reached; the last
    // sequence shows that no scans are missing there.
    EXPECT_EQ(last["/pyx_1/scan"], static_cast<std::uint64_t>(kScans));
    EXPECT_EQ(last["/pyx_2/scan"], static_cast<std::uint64_t>(kScans));
}

// The file of two sensors plays both together: every scan of each, in log
// time order, named by its channel, each sensor placed by the transform the
// file holds; pyx-capture --from reads all its channels as well, naming
// each sensor as the capture did, and writes them again as it found them.
TEST_P(CaptureSeveralPlayback, BothSensorsPlayInTimeOrderWithTheirPoses) {
    Sensors sensors(2);
    ASSERT_EQ(sensors.devices.size(), 2);
    pyxtest::TempDir dir;
    const std::string file = dir.file("two.mcap");
    const pyxtest::ToolRun run = pyxtest::runTool(
        captureArgs(sensors, file, true) << GetParam().args, PYX_CAPTURE_PROGRAM, kDeadline);
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();

    const std::vector<vlo::ScanPtr> scans = playedAndPlaced(file);
    ASSERT_EQ(scans.size(), 2u * kScans);
    // A fatal failure inside the helper would only return from the helper; this wrapper ends the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(expectBothInTimeOrder(scans));

    // The tool reads every channel of it too, each line naming its sensor.
    const pyxtest::ToolRun from =
        pyxtest::runTool({"--from", QString::fromStdString(file), "--format", "jsonl"},
                         PYX_CAPTURE_PROGRAM, kDeadline);
    ASSERT_EQ(from.exit_code, 0) << from.err.toStdString();
    std::size_t lines = 0;
    for (const QString& line : from.out.split('\n', Qt::SkipEmptyParts)) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        // Line number `lines` must belong to scan number `lines` of the playback, so the tool's
        // order is checked along with the names. at() throws if there are more lines than scans,
        // which fails the test instead of reading past the end. The substring turns "/pyx_1/scan"
        // into "pyx_1".
        const std::string& topic = scans.at(lines)->sensor_id;  // "/pyx_k/scan"
        EXPECT_EQ(o.value("sensor").toString().toStdString(), topic.substr(1, 5)) << lines;
        ++lines;
    }
    EXPECT_EQ(lines, scans.size());

    // And into a file of both again, with their poses.
    const std::string copy = dir.file("copy.mcap");
    // No --mcap-profile is given here, in the Ros2 case either; the copy has to pass the same
    // checks as its source.
    const pyxtest::ToolRun again =
        pyxtest::runTool({"--from", QString::fromStdString(file), "--format", "mcap", "--output",
                          QString::fromStdString(copy)},
                         PYX_CAPTURE_PROGRAM, kDeadline);
    ASSERT_EQ(again.exit_code, 0) << again.err.toStdString();
    const std::vector<vlo::ScanPtr> copied = playedAndPlaced(copy);
    ASSERT_EQ(copied.size(), scans.size());
    ASSERT_NO_FATAL_FAILURE(expectBothInTimeOrder(copied));
}

INSTANTIATE_TEST_SUITE_P(Profiles, CaptureSeveralPlayback,
                         ::testing::Values(ProfileCase{"Foxglove", {}},
                                           ProfileCase{"Ros2", {"--mcap-profile", "ros2"}}),
                         [](const ::testing::TestParamInfo<ProfileCase>& p) {
                             // Becomes the last part of the test's name, so it may hold only
                             // letters, digits and underscores.
                             return p.param.name;
                         });

// The ROS 2 profile, as ROS 2 tools read it (the definitions parsed, every
// message decoded from CDR): a topic and frame per sensor, and the poses as
// one tf2_msgs/msg/TFMessage on /tf_static.
TEST(CaptureSeveralRos2, ATopicPerSensorAndThePosesOnTfStatic) {
    Sensors sensors(2);
    ASSERT_EQ(sensors.devices.size(), 2);
    pyxtest::TempDir dir;
    const std::string file = dir.file("ros2.mcap");
    const pyxtest::ToolRun run =
        pyxtest::runTool(captureArgs(sensors, file, true) << "--mcap-profile"
                                                          << "ros2");
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    const std::string out = file + ".read.json";
    pyxtest::NodeScript node("read-ros2-mcap.js", {file, out});
    ASSERT_TRUE(node.started()) << node.what();
    ASSERT_EQ(node.finish(kDeadline), 0) << node.err;
    QFile f(QString::fromStdString(out));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
    std::vector<std::string> topics;
    for (const QJsonValue& v : doc.value("channels").toArray()) {
        // Topic and schema are joined to one string and sorted, so the comparison covers both and
        // does not depend on the order of the channels. As the whole list is compared, an extra
        // channel fails it too.
        topics.push_back(v.toObject().value("topic").toString().toStdString() + " " +
                         v.toObject().value("schema").toString().toStdString());
    }
    std::sort(topics.begin(), topics.end());
    EXPECT_EQ(topics, (std::vector<std::string>{"/diagnostics diagnostic_msgs/msg/DiagnosticArray",
                                                "/pyx_1/scan sensor_msgs/msg/LaserScan",
                                                "/pyx_2/scan sensor_msgs/msg/LaserScan",
                                                "/tf_static tf2_msgs/msg/TFMessage"}));
    // One diagnostics channel for all: each status names its sensor as its
    // hardware, each message's header its frame.
    std::map<std::string, qint64> scans;
    for (const QJsonValue& v : doc.value("diagnostics").toArray()) {
        for (const QJsonValue& st : v.toObject().value("status").toArray()) {
            const QJsonObject status = st.toObject();
            const std::string id = status.value("hardware_id").toString().toStdString();
            EXPECT_EQ(status.value("name").toString().toStdString(), id + ": link");
            // Later statuses overwrite earlier ones, which leaves each sensor's last count. The
            // values are texts in this message type, hence the conversion from a string.
            scans[id] = status.value("values").toObject().value("scans").toString().toLongLong();
        }
    }
    EXPECT_EQ(scans, (std::map<std::string, qint64>{{"pyx_1", kScans}, {"pyx_2", kScans}}));
    std::map<std::string, int> frames;
    for (const QJsonValue& v : doc.value("messages").toArray()) {
        ++frames[v.toObject().value("frame_id").toString().toStdString()];
    }
    EXPECT_EQ(frames, (std::map<std::string, int>{{"pyx_1", kScans}, {"pyx_2", kScans}}));
    const QJsonArray tf = doc.value("transforms").toArray();
    ASSERT_EQ(tf.size(), 2);
    for (int k = 0; k < 2; ++k) {
        const QJsonObject t = tf[k].toObject();
        EXPECT_EQ(t.value("topic").toString(), "/tf_static");
        EXPECT_EQ(t.value("frame_id").toString(), "base_link");
        EXPECT_EQ(t.value("child_frame_id").toString().toStdString(),
                  "pyx_" + std::to_string(k + 1));
        const QJsonArray tr = t.value("translation").toArray();
        EXPECT_DOUBLE_EQ(tr[0].toDouble(), 0.1 * k);
        EXPECT_DOUBLE_EQ(tr[1].toDouble(), -0.05);
        const QJsonArray r = t.value("rotation").toArray();
        // The rotation is x, y, z, w. A yaw of 90 k degrees has the half angle k * pi / 4: for the
        // second sensor z and w are both about 0.707.
        EXPECT_NEAR(r[2].toDouble(), std::sin(k * M_PI / 4), 1e-12);
        EXPECT_NEAR(r[3].toDouble(), std::cos(k * M_PI / 4), 1e-12);
        // A stamp of zero, or one counted from the start of the run, would lie far below this
        // bound.
        EXPECT_GT(t.value("sec").toInteger(), 1700000000);
    }
}

// The official Foxglove client sees a channel per sensor and the poses:
// a sensor's channel carries its scans only, in its frame, and /tf each
// sensor's transform.
TEST(CaptureSeveralServe, TheOfficialClientGetsEachSensorOnItsChannelAndThePoses) {
    Sensors sensors(2);
    ASSERT_EQ(sensors.devices.size(), 2);
    // Port 0 lets the system choose a free one, so tests can run side by side; the real port is
    // read from the tool's first line below.
    pyxtest::CaptureProcess child(QStringList(sensors.devices) << "--serve"
                                                               << "0"
                                                               << "--pose"
                                                               << "pyx_2=-300,0,180");
    // The server goes on running, so the test waits only for the first complete line on standard
    // error, not for the end of the output.
    ASSERT_TRUE(child.waitForErr("\n")) << child.err.toStdString();
    const QString line = child.err.section('\n', 0, 0);
    ASSERT_TRUE(
        line.startsWith("pyx-capture: serving /pyx_1/scan, /pyx_2/scan, /tf to Foxglove "
                        "at ws://127.0.0.1:"))
        << line.toStdString();
    // What follows the last colon of the line, which is the port.
    const std::string port = line.section(':', -1).toStdString();
    pyxtest::TempDir dir;
    // Both clients run at the same time, one per topic. The numbers 5 and 4 are how many messages
    // each is to collect, and are checked below.
    pyxtest::NodeScript scans("foxglove-client.js",
                              {port, dir.file("scans.json"), "5", "--topic", "/pyx_2/scan"});
    pyxtest::NodeScript tf("foxglove-client.js",
                           {port, dir.file("tf.json"), "4", "--topic", "/tf"});
    ASSERT_TRUE(scans.started()) << scans.what();
    ASSERT_TRUE(tf.started()) << tf.what();
    // Both clients must be done before the interrupt; stopping the server earlier could cut them
    // off short of their messages.
    ASSERT_TRUE(scans.waitForLine("unsubscribed", kDeadline)) << scans.failure();
    ASSERT_TRUE(tf.waitForLine("unsubscribed", kDeadline)) << tf.failure();
    child.interrupt();
    // The tool has to handle SIGINT and exit with 0: finish() gives -1 for a child that died by
    // the signal.
    EXPECT_EQ(child.finish(), 0) << child.err.toStdString();
    EXPECT_EQ(scans.finish(kDeadline), 0) << scans.failure();
    EXPECT_EQ(tf.finish(kDeadline), 0) << tf.failure();

    // Each received message is an object whose "data" is itself a JSON text; the result holds the
    // parsed payloads in order.
    auto read = [](const std::string& path) {
        std::vector<QJsonObject> got;
        QFile f(QString::fromStdString(path));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path;
        for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).array()) {
            got.push_back(
                QJsonDocument::fromJson(v.toObject().value("data").toString().toUtf8()).object());
        }
        return got;
    };
    const auto got = read(dir.file("scans.json"));
    ASSERT_EQ(got.size(), 5u);
    for (const QJsonObject& m : got) {
        EXPECT_EQ(m.value("frame_id").toString(), "pyx_2");
        EXPECT_DOUBLE_EQ(m.value("ranges").toArray()[100].toDouble(), distanceOf(1) / 1000.0);
    }
    const auto poses = read(dir.file("tf.json"));
    ASSERT_EQ(poses.size(), 4u);
    // The checks of the pose run only for pyx_2's transforms; without this flag they would pass if
    // none had arrived.
    bool second = false;
    for (const QJsonObject& m : poses) {
        EXPECT_EQ(m.value("parent_frame_id").toString(), "base_link");
        if (m.value("child_frame_id").toString() == "pyx_2") {
            second = true;
            // From the --pose above: -300 mm is -0.3 m, and a yaw of 180 degrees has the half
            // angle 90, whose sine is 1.
            EXPECT_DOUBLE_EQ(m.value("translation").toObject().value("x").toDouble(), -0.3);
            EXPECT_NEAR(m.value("rotation").toObject().value("z").toDouble(), 1.0, 1e-12);
        }
    }
    EXPECT_TRUE(second) << "both sensors' poses among four transforms";
}

TEST(CaptureSeveralLoss, ASensorLostMidRunLeavesTheOthersGoingAndTheRunSaysWhich) {
    constexpr int kLostAfter = 4;
    // Index 1 is the sensor named pyx_2; its line closes after four scans while the other two have
    // twelve to deliver.
    Sensors sensors(3, 1, kLostAfter);
    ASSERT_EQ(sensors.devices.size(), 3);
    pyxtest::TempDir dir;
    const std::string file = dir.file("lost.mcap");
    const pyxtest::ToolRun run =
        pyxtest::runTool(captureArgs(sensors, file, false), PYX_CAPTURE_PROGRAM, kDeadline);
    // One lost sensor makes the whole run fail, although the others finish. The expectation is not
    // fatal, so the message and the file are still examined.
    EXPECT_EQ(run.exit_code, 1);
    const std::string err = run.err.toStdString();
    EXPECT_NE(err.find("pyx-capture: pyx_2 (" + sensors.devices[1].toStdString() + ") lost after " +
                       std::to_string(kLostAfter) + " scans: "),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("the line went away"), std::string::npos) << err;
    // The name with an opening parenthesis is how the message about a loss begins; its absence
    // shows that the other two are not reported as lost.
    EXPECT_EQ(err.find("pyx_1 ("), std::string::npos) << err;
    EXPECT_EQ(err.find("pyx_3 ("), std::string::npos) << err;
    bool complete = false;
    const auto topics = readByTopic(file, &complete);
    ASSERT_FALSE(topics.empty());
    EXPECT_TRUE(complete) << "the file is finished however a sensor ends";
    expectScansOf(topics, 0, kScans);
    // The scans sent before the loss must all be in the file, with the sequences 1 to 4.
    expectScansOf(topics, 1, kLostAfter);
    expectScansOf(topics, 2, kScans);
}

// The text outputs name each line's sensor; one DEVICE keeps the columns it
// always had.
TEST(CaptureSeveralText, EveryLineNamesItsSensor) {
    Sensors two(2);
    ASSERT_EQ(two.devices.size(), 2);
    const pyxtest::ToolRun csv = pyxtest::runTool(QStringList(two.devices) << "--scans"
                                                                           << "2"
                                                                           << "--range"
                                                                           << "100-101"
                                                                           << "-q");
    ASSERT_EQ(csv.exit_code, 0) << csv.err.toStdString();
    QStringList lines = csv.out.split('\n', Qt::SkipEmptyParts);
    // One heading, then a line per sensor, scan and step: 1 + 2 * 2 * 2 = 9.
    ASSERT_EQ(lines.size(), 1 + 2 * 2 * 2);
    EXPECT_EQ(lines[0], "sensor,scan,timestamp,step,range,intensity");
    std::map<std::string, int> per_sensor;
    for (const QString& line : lines.mid(1)) {
        const QStringList f = line.split(',');
        // Has to be fatal: the fields are taken by index below.
        ASSERT_EQ(f.size(), 6) << line.toStdString();
        ++per_sensor[f[0].toStdString()];
        const std::size_t k = f[0] == "pyx_1" ? 0 : 1;
        EXPECT_EQ(f[4].toLong(), distanceOf(k)) << line.toStdString();
    }
    // Two scans of two steps each.
    EXPECT_EQ(per_sensor["pyx_1"], 4);
    EXPECT_EQ(per_sensor["pyx_2"], 4);

    const pyxtest::ToolRun one =
        pyxtest::runTool(QStringList{two.devices[0], "--scans", "1", "--range", "100-100", "-q"});
    ASSERT_EQ(one.exit_code, 0) << one.err.toStdString();
    // With one device the sensor column is absent, and the first data line begins with scan number
    // 1.
    EXPECT_TRUE(one.out.startsWith("scan,timestamp,step,range,intensity\n1,"))
        << one.out.toStdString();
}

TEST(CaptureSeveralOptions, RefusesWhatSeveralDevicesCannotTake) {
    // Each case is a command line and the exact text, after the program's prefix, that it is
    // refused with.
    const struct {
        QStringList args;
        const char* message;
    } cases[] = {
        {{"/dev/null", "--pose", "pyx_1=0,0,0"},
         "--pose pyx_1: needs several DEVICEs (the one sensor's frame is the robot's)"},
        {{"/a", "/b", "--pose", "pyx_3=0,0,0"}, "--pose pyx_3: no such sensor (pyx_1 to pyx_2)"},
        {{"/a", "/b", "--pose", "pyx_1=0,0"},
         "--pose pyx_1: expected X,Y,YAW in mm, mm, degrees: 0,0"},
        {{"/a", "/b", "--pose", "0,0,0"}, "--pose: expected NAME=X,Y,YAW, not '0,0,0'"},
        {{"/a", "/b", "--pose", "pyx_1=0,0,0", "--pose", "pyx_1=1,0,0"},
         "--pose pyx_1 given twice"},
        {{"/a", "/a"}, "DEVICE '/a' given twice"},
        {{"/a", "/b", "--info"}, "--info takes one DEVICE"},
        {{"/a", "/b", "--reconnect"}, "--reconnect takes one DEVICE"},
    };
    for (const auto& c : cases) {
        const pyxtest::ToolRun run = pyxtest::runTool(c.args);
        // Status 2 marks a refused command line, apart from the 1 of a run that lost a sensor.
        EXPECT_EQ(run.exit_code, 2) << c.message;
        // The whole of standard error is compared: a further message, such as one about opening /a
        // or /b, would fail the case. The options are thus to be refused before a device is tried.
        EXPECT_EQ(run.err.toStdString(), std::string("pyx-capture: ") + c.message + "\n");
    }
}

}  // namespace
