// pyx-capture --stats against the emulator, which counts what it damaged:
// every line one JSON object with the keys documented, the final one's
// counts those of the emulator and of the line the run ends with, a sensor
// that stalls or goes away in the final object, and the MCAP diagnostics
// channel as the official readers read it.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "CaptureProcess.h"
#include "NodeScript.h"
#include "SensorEmulator.h"
#include "TempDir.h"

namespace {

using pyxemu::Damage;
using pyxtest::NodeScript;
using pyxtest::runTool;
using pyxtest::TempDir;
using pyxtest::ToolRun;

// Applies to each tool run and each node script separately, so a case that does both may take it
// twice, and a looped test again for each pass.
constexpr int kDeadline = 60000;

// The JSON objects among lines (others, such as the run's own messages on
// standard error, are passed over); a line that starts as an object but
// does not parse fails the test.
std::vector<QJsonObject> objectsOf(const QString& text) {
    // Objects keep the order of the text, which is what lets the tests take back() as the final
    // one.
    std::vector<QJsonObject> objects;
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith('{')) {
            continue;
        }
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
        // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that
        // returns a value. The broken line is still pushed, as an empty object, so the number of
        // lines stays right and the key check fails on it as well.
        EXPECT_TRUE(doc.isObject())
            << line.toStdString() << ": " << error.errorString().toStdString();
        objects.push_back(doc.object());
    }
    return objects;
}

QString readText(const std::string& path) {
    QFile f(QString::fromStdString(path));
    // A file that can't be opened reads as empty text. objectsOf() then returns nothing, and the
    // tests' assertions on the number of lines stop them before they call back() on an empty
    // vector.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QJsonObject readJson(const std::string& path) {
    // Text that doesn't parse gives an empty object, whose absent members read as empty arrays and
    // strings, so it shows up in the callers' comparisons and not here.
    return QJsonDocument::fromJson(readText(path).toUtf8()).object();
}

// Exactly the keys the statistics document, each of its kind.
void expectTheDocumentedKeys(const QJsonObject& o) {
    // QJsonObject::keys() returns its keys sorted, so this list and the nested ones must stay in
    // alphabetical order. Comparing whole lists catches an extra key as well as a missing one; a
    // new key in the statistics has to be added here in its sorted place.
    const QStringList keys{"bytes_in", "bytes_out", "dropped", "latency_ms", "longest_silence_ms",
                           "rejected", "replies",   "scans",   "t"};
    EXPECT_EQ(o.keys(), keys);
    EXPECT_EQ(o.value("rejected").toObject().keys(),
              (QStringList{"alphabet", "checksum", "echo", "length", "status"}));
    EXPECT_EQ(o.value("latency_ms").toObject().keys(), (QStringList{"max", "p50", "p99"}));
    // isDouble() is true for any JSON number, so a whole number of seconds passes too.
    EXPECT_TRUE(o.value("t").isDouble());
}

qint64 count(const QJsonObject& o, const char* key) {
    // A missing or non-integer value becomes -1, which no real counter can be, so an absent key
    // can't pass for a count of 0.
    return o.value(key).toInteger(-1);
}

qint64 rejected(const QJsonObject& o, const char* reason) {
    // If the whole "rejected" object is absent, toObject() yields an empty one and the result is
    // still -1.
    return o.value("rejected").toObject().value(reason).toInteger(-1);
}

// The counts of the line the run ends with: rejected, replies, by reason
// (checksum, echo, status, alphabet, length), dropped.
std::vector<qint64> endLineCounts(const QString& err) {
    // The eight groups are captured in the order countsOf() builds its vector. The two are
    // compared element by element, so a change to the wording or order of the line has to be made
    // in both.
    static const QRegularExpression line(
        "pyx-capture: (\\d+) of (\\d+) replies rejected \\(checksum (\\d+), echo (\\d+), status "
        "(\\d+), alphabet (\\d+), length (\\d+)\\); (\\d+) scans dropped");
    QRegularExpressionMatch last;
    // Each match overwrites the one before, so if the line occurs more than once the last one
    // counts.
    for (auto it = line.globalMatch(err); it.hasNext();) {
        last = it.next();
    }
    std::vector<qint64> counts;
    // Without a match the vector stays empty. That can never equal the eight elements of
    // countsOf(), so a run that ends without the line fails the comparison instead of reading as
    // all zeros.
    for (int i = 1; last.hasMatch() && i <= 8; ++i) {
        counts.push_back(last.captured(i).toLongLong());
    }
    return counts;
}

std::vector<qint64> countsOf(const QJsonObject& o) {
    // The JSON has no total of rejected replies, so the first element is summed from the five
    // reasons. With 5 checksum and 1 alphabet rejections in 46 replies and nothing dropped, the
    // result is {6, 46, 5, 0, 0, 1, 0, 0}. The tests use index 0 as the total and index 2 as the
    // checksum count.
    return {rejected(o, "checksum") + rejected(o, "echo") + rejected(o, "status") +
                rejected(o, "alphabet") + rejected(o, "length"),
            count(o, "replies"),
            rejected(o, "checksum"),
            rejected(o, "echo"),
            rejected(o, "status"),
            rejected(o, "alphabet"),
            rejected(o, "length"),
            count(o, "dropped")};
}

int streamRequests(const pyxemu::SensorEmulator& emu) {
    int n = 0;
    for (const std::string& c : emu.receivedCommands()) {
        // rfind() with position 0 can only match at the start, so this is a prefix test. Each
        // request adds one acknowledgement to the replies: 46 scans sent after 1 request must give
        // 47.
        n += c.rfind("MD", 0) == 0 ? 1 : 0;
    }
    return n;
}

TEST(CaptureStats, EveryLineIsJsonAndTheFinalCountsAreWhatTheEmulatorDid) {
    struct Case {
        Damage kind;
        const char* reason;
        bool to_stderr;
    };
    // Each kind of damage must land under exactly one reason. One case sends the statistics to
    // standard error, so both destinations are covered, including objects mixed with the run's own
    // messages.
    const Case cases[] = {
        {Damage::ChecksumMiddle, "checksum", false},
        {Damage::EchoRange, "echo", true},
        {Damage::ValueShort, "length", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(pyxemu::damageName(c.kind));
        pyxemu::EmulatorOptions options;
        // The seed and the rate go together: they have to damage at least one reply within the
        // run, which is asserted below.
        options.seed = 4;
        options.damage = {{c.kind, 0.15}};
        pyxemu::SensorEmulator emu(options);
        ASSERT_TRUE(emu.startPty()) << emu.what();
        TempDir dir;
        const std::string stats = dir.file("stats.jsonl");
        const ToolRun run = runTool({"--scans", "40", "--format", "jsonl", "--output",
                                     QString::fromStdString(dir.file("scans.jsonl")), "--stats",
                                     c.to_stderr ? QString("-") : QString::fromStdString(stats),
                                     QString::fromStdString(emu.devicePath())},
                                    PYX_CAPTURE_PROGRAM, kDeadline);
        ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
        const std::vector<QJsonObject> lines = objectsOf(c.to_stderr ? run.err : readText(stats));
        ASSERT_GE(lines.size(), 3u) << "a run of 4 s: a line a second and the final one";
        // Starting at -1 lets a first line at time 0 pass, while replies starts at 0 so that the
        // -1 of a missing count fails.
        double t = -1;
        qint64 replies = 0;
        for (const QJsonObject& o : lines) {
            expectTheDocumentedKeys(o);
            // Equal values are allowed, because the final object may follow a periodic one with
            // nothing new in between.
            EXPECT_GE(o.value("t").toDouble(), t);
            EXPECT_GE(count(o, "replies"), replies);
            t = o.value("t").toDouble();
            replies = count(o, "replies");
        }
        const QJsonObject& last = lines.back();
        const pyxemu::DamageCounts damaged = emu.damageCounts();
        // Without any damage the comparisons below would hold as 0 equals 0 and prove nothing, so
        // this stops the case.
        ASSERT_GT(damaged.of(c.kind), 0) << "the rate damaged nothing: a seed that does";
        // Only one kind is configured, so the emulator's total must be that kind alone.
        EXPECT_EQ(damaged.replies, damaged.of(c.kind));
        // Together with the next check this rules out a wrong classification: with 6 damaged
        // replies the expected reason must be 6 and the sum of all five also 6, which leaves 0 for
        // the other four.
        EXPECT_EQ(rejected(last, c.reason), damaged.of(c.kind));
        EXPECT_EQ(countsOf(last)[0], damaged.replies);
        EXPECT_EQ(count(last, "scans"), 40);
        // Every scan the sensor sent, and the acknowledgement of each request.
        EXPECT_EQ(count(last, "replies"), emu.scansSent() + streamRequests(emu));
        EXPECT_EQ(count(last, "dropped"), 0);
        EXPECT_GT(count(last, "bytes_in"), 0);
        // The host read no byte the sensor did not write (the emulator counts
        // a write once it returned: by the end of the run it has).
        EXPECT_LE(static_cast<quint64>(count(last, "bytes_in")), emu.bytesWritten());
        EXPECT_GT(count(last, "bytes_out"), 0);
        // The default of -1 makes a missing or non-numeric maximum fail, while a latency of 0
        // passes.
        EXPECT_GE(last.value("latency_ms").toObject().value("max").toDouble(-1), 0);
        EXPECT_EQ(endLineCounts(run.err), countsOf(last)) << run.err.toStdString();
    }
}

TEST(CaptureStats, ASensorThatStallsOrGoesAwayEndsTheStatistics) {
    // No --scans is given, so it is the sensor's failure after 12 scans that ends the run. The
    // conditional picks which of the two option fields is set; the other keeps its default.
    for (bool hang_up : {false, true}) {
        SCOPED_TRACE(hang_up ? "the line hung up" : "the sensor stalled");
        pyxemu::EmulatorOptions options;
        (hang_up ? options.hangup_after : options.stall_after) = 12;
        pyxemu::SensorEmulator emu(options);
        ASSERT_TRUE(emu.startPty()) << emu.what();
        TempDir dir;
        const std::string stats = dir.file("stats.jsonl");
        const ToolRun run = runTool(
            {"--stats", QString::fromStdString(stats), QString::fromStdString(emu.devicePath())},
            PYX_CAPTURE_PROGRAM, kDeadline);
        // The run reports failure, yet the final object must still be written, with all 12 scans
        // that came before it.
        EXPECT_EQ(run.exit_code, 1) << run.err.toStdString();
        const std::vector<QJsonObject> lines = objectsOf(readText(stats));
        ASSERT_FALSE(lines.empty());
        const QJsonObject& last = lines.back();
        expectTheDocumentedKeys(last);
        EXPECT_EQ(count(last, "scans"), 12);
        EXPECT_EQ(endLineCounts(run.err), countsOf(last)) << run.err.toStdString();
        if (hang_up) {
            EXPECT_TRUE(run.err.contains("the line went away")) << run.err.toStdString();
        } else {
            // The stream owed its scans for the silence limit (2 s).
            EXPECT_GE(count(last, "longest_silence_ms"), 1500);
            // Either message is accepted for a stall.
            EXPECT_TRUE(run.err.contains("no scan from the sensor") ||
                        run.err.contains("stopped answering"))
                << run.err.toStdString();
        }
    }
}

TEST(CaptureStats, McapDiagnosticsChannelAsTheOfficialReadersReadIt) {
    for (const char* profile : {"foxglove", "ros2"}) {
        SCOPED_TRACE(profile);
        pyxemu::EmulatorOptions options;
        options.checksum_errors = 0.03;
        pyxemu::SensorEmulator emu(options);
        ASSERT_TRUE(emu.startPty()) << emu.what();
        TempDir dir;
        const std::string file = dir.file("scans.mcap");
        const std::string stats = dir.file("stats.jsonl");
        const ToolRun run =
            runTool({"--scans", "35", "--format", "mcap", "--mcap-profile", profile, "--output",
                     QString::fromStdString(file), "--stats", QString::fromStdString(stats),
                     QString::fromStdString(emu.devicePath())},
                    PYX_CAPTURE_PROGRAM, kDeadline);
        ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
        const std::vector<QJsonObject> lines = objectsOf(readText(stats));
        // Must be fatal, as back() on an empty vector is undefined.
        ASSERT_GE(lines.size(), 3u);
        const QJsonObject& last = lines.back();

        // The profile decides the reader script, the schema name, the encoding and the shape of
        // the reader's output, so all of these branch on this flag.
        const bool ros2 = std::string(profile) == "ros2";
        const std::string out = file + ".json";
        NodeScript node(ros2 ? "read-ros2-mcap.js" : "read-mcap.js", {file, out});
        ASSERT_TRUE(node.started()) << node.what();
        ASSERT_EQ(node.finish(kDeadline), 0) << node.err;
        const QJsonObject doc = readJson(out);
        // Stays empty if no channel has the topic, and the schema comparison below then fails
        // against an empty string.
        QJsonObject channel;
        for (const QJsonValue& v : doc.value("channels").toArray()) {
            if (v.toObject().value("topic").toString() == "/diagnostics") {
                channel = v.toObject();
            }
        }
        EXPECT_EQ(channel.value("schema").toString(),
                  ros2 ? "diagnostic_msgs/msg/DiagnosticArray" : "pyx.LinkStats");
        EXPECT_EQ(channel.value("message_encoding").toString(), ros2 ? "cdr" : "json");

        // The same snapshots as the statistics file, the final one last.
        std::vector<std::vector<qint64>> seen;
        std::vector<qint64> scans;
        if (ros2) {
            for (const QJsonValue& v : doc.value("diagnostics").toArray()) {
                const QJsonObject status = v.toObject().value("status").toArray()[0].toObject();
                const QJsonObject kv = status.value("values").toObject();
                // The values in this profile are text, so they are parsed here and count() can't
                // be used. An absent key gives 0, not -1.
                auto n = [&kv](const char* key) { return kv.value(key).toString().toLongLong(); };
                // Built in the order of countsOf(), total first, so that the two can be compared
                // directly.
                seen.push_back({n("rejected.checksum") + n("rejected.echo") + n("rejected.status") +
                                    n("rejected.alphabet") + n("rejected.length"),
                                n("replies"), n("rejected.checksum"), n("rejected.echo"),
                                n("rejected.status"), n("rejected.alphabet"), n("rejected.length"),
                                n("dropped")});
                scans.push_back(n("scans"));
                EXPECT_EQ(status.value("name").toString(), "pyx: link");
            }
        } else {
            for (const QJsonValue& v : doc.value("messages").toArray()) {
                const QJsonObject m = v.toObject();
                // The messages of all topics come in one list, so the others are passed over.
                if (m.value("topic").toString() != "/diagnostics") {
                    continue;
                }
                // The payload is itself a string of JSON inside the reader's JSON, hence the
                // second parse.
                const QJsonObject o =
                    QJsonDocument::fromJson(m.value("data").toString().toUtf8()).object();
                expectTheDocumentedKeys(o);
                seen.push_back(countsOf(o));
                scans.push_back(count(o, "scans"));
            }
        }
        // Fatal because back() follows: lines has at least 3 elements, so equal sizes prove seen
        // isn't empty. Earlier snapshots are compared by number only, the final one by its values.
        ASSERT_EQ(seen.size(), lines.size());
        EXPECT_EQ(seen.back(), countsOf(last));
        EXPECT_EQ(scans.back(), 35);
        // Index 2 is the checksum count, checked against the emulator itself and not only against
        // the statistics file.
        EXPECT_EQ(seen.back()[2], emu.damageCounts().checksum_error_replies);
    }
}

// Without --stats as well: every MCAP file of a live capture carries the
// link's counters, the last with every damaged reply the emulator sent; a
// file converted from it carries none (its link is a file), and --stats
// with an MCAP file is refused with the reason.
TEST(CaptureStats, EveryLiveMcapFileCarriesItsDiagnostics) {
    pyxemu::EmulatorOptions options;
    options.seed = 4;
    options.damage = {{Damage::EchoRange, 0.15}};
    pyxemu::SensorEmulator emu(options);
    ASSERT_TRUE(emu.startPty()) << emu.what();
    TempDir dir;
    const std::string file = dir.file("scans.mcap");
    const ToolRun run =
        runTool({"--scans", "30", "--format", "mcap", "--output", QString::fromStdString(file),
                 "-q", QString::fromStdString(emu.devicePath())},
                PYX_CAPTURE_PROGRAM, kDeadline);
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    const int damaged = emu.damageCounts().of(Damage::EchoRange);
    ASSERT_GT(damaged, 0) << "the rate damaged nothing: a seed that does";

    const std::string converted = dir.file("converted.mcap");
    const ToolRun convert = runTool({"--from", QString::fromStdString(file), "--format", "mcap",
                                     "--output", QString::fromStdString(converted)},
                                    PYX_CAPTURE_PROGRAM, kDeadline);
    ASSERT_EQ(convert.exit_code, 0) << convert.err.toStdString();
    // The live file comes first and the converted one second; the loop tells them apart by path.
    for (const std::string& f : {file, converted}) {
        SCOPED_TRACE(f);
        const std::string out = f + ".json";
        NodeScript node("read-mcap.js", {f, out});
        ASSERT_TRUE(node.started()) << node.what();
        ASSERT_EQ(node.finish(kDeadline), 0) << node.err;
        std::vector<QJsonObject> diagnostics;
        int scans = 0;
        for (const QJsonValue& v : readJson(out).value("messages").toArray()) {
            const QJsonObject m = v.toObject();
            if (m.value("topic").toString() == "/diagnostics") {
                diagnostics.push_back(
                    QJsonDocument::fromJson(m.value("data").toString().toUtf8()).object());
                expectTheDocumentedKeys(diagnostics.back());
            } else {
                // Any topic besides the two known ones fails the test.
                EXPECT_EQ(m.value("topic").toString(), "/scan");
                ++scans;
            }
        }
        // Holds for both files, so the conversion must keep every scan.
        EXPECT_EQ(scans, 30);
        if (f == converted) {
            EXPECT_TRUE(diagnostics.empty());
            // Leaves before back() is called on the empty vector.
            continue;
        }
        ASSERT_GE(diagnostics.size(), 2u) << "a second's and the final one";
        const QJsonObject& last = diagnostics.back();
        EXPECT_EQ(rejected(last, "echo"), damaged);
        // The total equals the echo count, so no reply was rejected for another reason.
        EXPECT_EQ(countsOf(last)[0], damaged);
        EXPECT_EQ(count(last, "scans"), 30);
    }
    const ToolRun refused =
        runTool({"--from", QString::fromStdString(file), "--stats", "-", "--format", "jsonl"},
                PYX_CAPTURE_PROGRAM, kDeadline);
    // A refused command line exits with 2, distinct from the 1 of a run that the sensor ended.
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_TRUE(refused.err.contains("--stats: an MCAP file has no line to count"))
        << refused.err.toStdString();
}

}  // namespace
