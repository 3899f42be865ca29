/*
 * Has the reference reader, a Node.js script, judge a finished MCAP file. The expected channel and
 * messages go into a JSON file beside the checked one, and the script gets both paths as its
 * arguments. Its exit status decides the result, and its output becomes the error text.
 */
#include "McapCheck.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include "NodeScript.h"

namespace pyxtest {

std::string checkMcapFile(const std::string& file, const McapChannel& channel,
                          const std::vector<McapMessage>& messages, int deadline_ms) {
    QJsonArray list;
    for (const McapMessage& m : messages) {
        // The times as text: JSON numbers lose nanoseconds past 2^53.
        list.append(QJsonObject{{"sequence", static_cast<qint64>(m.sequence)},
                                {"log_time", QString::number(m.log_time)},
                                {"publish_time", QString::number(m.publish_time)},
                                {"data", QString::fromStdString(m.data)}});
    }
    const std::int64_t chunk_ns = channel.max_chunk_ns <= 0 ? 1 : channel.max_chunk_ns;
    const QJsonObject doc{{"topic", QString::fromStdString(channel.topic)},
                          {"schema_name", QString::fromStdString(channel.schema_name)},
                          {"schema_encoding", "jsonschema"},
                          {"message_encoding", "json"},
                          {"max_chunk_ns", QString::number(chunk_ns)},
                          {"laser_scan", channel.laser_scan},
                          {"compression", QString::fromStdString(channel.compression)},
                          {"diagnostics", QString::fromStdString(channel.diagnostics)},
                          {"messages", list}};
    const std::string expected = file + ".expected.json";
    QFile f(QString::fromStdString(expected));
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(doc).toJson()) <= 0) {
        return "cannot write " + expected + ": " + f.errorString().toStdString();
    }
    // Closing writes out what QFile still buffers, so the script started next finds the whole
    // document.
    f.close();
    NodeScript node("check-mcap.js", {file, expected});
    if (!node.started()) {
        return node.failure();
    }
    // Status 0 alone gives the empty string. A deadline passed or a death by signal comes back as
    // -1 and so yields the failure text, like a nonzero exit status.
    return node.finish(deadline_ms) == 0 ? "" : node.failure();
}

}  // namespace pyxtest
