/*
 * Makes reproducible laser scans and turns them into an MCAP file by way of a Node script. Scan
 * values come from the loop indices alone, so equal arguments give equal scans and a test can
 * compare against the same plan it had written. The plan goes to a JSON file next to the target,
 * and the script gets both paths. Failures come back as text, and the plan file is not removed
 * here.
 */
#include "OfficialMcapFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include "NodeScript.h"

namespace pyxtest {

std::vector<OfficialScan> officialScans(int count, int topics) {
    const double pi = 3.14159265358979323846;
    const std::uint64_t base = 1700000000000000000ull;
    std::vector<OfficialScan> scans;
    for (int k = 0; k < count; ++k) {
        OfficialScan s;
        // topics divides here and below, so it must not be 0. With 2 topics, k = 5 gives topic 1
        // and sequence 3: each topic counts its own messages from 1.
        s.topic = k % topics;
        s.sequence = static_cast<std::uint32_t>(k / topics + 1);
        s.log_time = base + static_cast<std::uint64_t>(k) * 25000000ull;
        s.sec = static_cast<std::uint32_t>(s.log_time / 1000000000ull);
        s.nsec = static_cast<std::uint32_t>(s.log_time % 1000000000ull);
        s.angle_first = -pi / 2;
        s.increment = pi / 180;
        for (int i = 0; i <= 180; ++i) {
            // Whole millimetres that differ by scan and by step: k = 2, i = 10 gives 1.044 m and
            // intensity 22.
            s.ranges.push_back((1000 + 7 * k + 3 * i) / 1000.0);
            s.intensities.push_back(2 * i + k);
        }
        s.ranges[5] = NAN;
        s.ranges[6] = 50.0;
        s.ranges[7] = -1.0;
        s.range_min = 0.02;
        s.range_max = 30.0;
        s.scan_time = 0.025;
        scans.push_back(s);
    }
    return scans;
}

std::string writeOfficialMcap(const OfficialMcapPlan& plan, const std::string& path) {
    QJsonArray scans;
    for (const OfficialScan& s : plan.scans) {
        QJsonArray ranges;
        for (double r : s.ranges) {
            ranges.append(std::isnan(r) ? QJsonValue() : QJsonValue(r));
        }
        QJsonArray intensities;
        for (double v : s.intensities) {
            intensities.append(v);
        }
        // log_time travels as a decimal string: about 1.7e18 is beyond 2^53, where a JSON number
        // read as a double loses its last digits.
        scans.append(QJsonObject{{"topic", s.topic},
                                 {"sequence", static_cast<qint64>(s.sequence)},
                                 {"log_time", QString::number(s.log_time)},
                                 {"sec", static_cast<qint64>(s.sec)},
                                 {"nsec", static_cast<qint64>(s.nsec)},
                                 {"angle_first", s.angle_first},
                                 {"increment", s.increment},
                                 {"ranges", ranges},
                                 {"intensities", intensities},
                                 {"range_min", s.range_min},
                                 {"range_max", s.range_max},
                                 {"scan_time", s.scan_time}});
    }
    QJsonArray topics;
    for (const std::string& t : plan.topics) {
        topics.append(QString::fromStdString(t));
    }
    const QJsonObject doc{{"profile", QString::fromStdString(plan.profile)},
                          {"compression", QString::fromStdString(plan.compression)},
                          {"summary", plan.summary},
                          {"chunks", plan.chunks},
                          {"message_index", plan.message_index},
                          {"chunk_size", plan.chunk_size},
                          {"topics", topics},
                          {"scans", scans}};
    const std::string plan_file = path + ".plan.json";
    QFile f(QString::fromStdString(plan_file));
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(doc).toJson()) <= 0) {
        return "cannot write " + plan_file;
    }
    // Closing flushes Qt's buffer, so the script started next finds the whole plan.
    f.close();
    NodeScript node("../interop-writer/write-mcap.js", {plan_file, path});
    if (!node.started()) {
        return node.what();
    }
    const int status = node.finish(60000);
    return status == 0 ? std::string()
                       : "write-mcap.js exited with " + std::to_string(status) + ": " + node.err;
}

}  // namespace pyxtest
