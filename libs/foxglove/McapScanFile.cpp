/*
 * Records scans into an MCAP file through one McapWriter. open() checks the target, then registers
 * the scan schema, writes the sensors' transforms and adds the diagnostics channel if asked. Scan
 * channels are only reserved there, with id 0, and added by the first write() for their sensor or
 * at the latest by close(). Scans and diagnostics both pass through writeOn(), which tracks how
 * long data has been waiting in memory; idle() uses that to flush when the stream stalls, so it
 * has to be called regularly between writes.
 */
#include "foxglove/McapScanFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "foxglove/EpochClock.h"
#include "foxglove/FrameTransformEncoder.h"
#include "foxglove/LaserScanEncoder.h"
#include "foxglove/SensorTransforms.h"
#include "mcap/ScanChannelMetadata.h"
#include "rosmsg/DiagnosticArrayMessage.h"
#include "rosmsg/LaserScanMessage.h"
#include "rosmsg/TfMessageCdr.h"
#include "scan/LinkStatsJson.h"

namespace vlo {

namespace {

// The longest a scan waits in memory, and the longest span of a chunk.
constexpr std::int64_t kChunkNs = 1000000000;

}  // namespace

const char* const McapScanFile::LinkStatsSchemaName = "pyx.LinkStats";

bool McapScanFile::open(const std::string& path, Profile profile,
                        ChunkCompression::Method compression,
                        const std::vector<SensorFrame>& sensors, bool diagnostics) {
    // Resets what an earlier file left behind, so the object can be opened again. An empty error_
    // also matters to what(), which would otherwise show the old refusal instead of the writer's
    // reason.
    error_.clear();
    channels_.clear();
    topics_.clear();
    diagnostics_ = 0;
    to_stdout_ = path == "-";
    McapWriter::Options options;
    options.chunk_duration_ns = kChunkNs;
    const bool ros2 = profile == Ros2;
    if (ros2) {
        options.profile = "ros2";
    }
    options.compression = compression;
    if (to_stdout_) {
        // MCAP is binary and would only garble a terminal.
        if (::isatty(STDOUT_FILENO) == 1) {
            error_ = "cannot write MCAP to standard output: it is a terminal";
            return false;
        }
        // The file goes out front to back: a pipe takes it as well as a file.
        if (!writer_.open(stdout, "standard output", options)) {
            return false;
        }
    } else {
        struct stat st {};
        // Only an existing target of another kind is refused. When stat() fails, as for a new
        // file, the path goes on to the writer, whose own error then tells what is wrong. stat()
        // follows symbolic links, so a link to a device is refused and a link to a regular file is
        // accepted.
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            error_ = "cannot create " + path +
                     ": not a regular file (an MCAP file is indexed by byte offsets; - writes "
                     "to standard output)";
            return false;
        }
        if (!writer_.open(path, options)) {
            return false;
        }
    }
    if (!openChannels(profile, sensors) || (diagnostics && !openDiagnostics(profile))) {
        return false;
    }
    // Takes what opening has written as the starting point, so that the first writeOn() does not
    // mistake those bytes for a finished chunk.
    bytes_seen_ = writer_.bytesWritten();
    waiting_ = false;
    return true;
}

bool McapScanFile::openChannels(Profile profile, const std::vector<SensorFrame>& sensors) {
    const bool ros2 = profile == Ros2;
    const std::uint16_t schema =
        ros2 ? writer_.addSchema(LaserScanMessage::RosTypeName, "ros2msg",
                                 LaserScanMessage::definition())
             : writer_.addSchema(LaserScanEncoder::SchemaName, LaserScanEncoder::SchemaEncoding,
                                 LaserScanEncoder::schema());
    // Id 0 stands for failure here and in the checks on channels below, which is why 0 can also
    // mark a channel not yet added.
    if (schema == 0) {
        return false;
    }
    scan_schema_ = schema;
    scan_encoding_ = ros2 ? "cdr" : LaserScanEncoder::MessageEncoding;
    // The channels wait for their first scans, which describe them.
    if (sensors.empty()) {
        // topics_ and channels_ grow together, since both are indexed by sensor.
        topics_.push_back("/scan");
        channels_.push_back(0);
        return true;
    }
    for (const SensorFrame& sensor : sensors) {
        topics_.push_back(sensor.topic);
        channels_.push_back(0);
    }
    if (ros2) {
        return writeRos2Transforms(sensors);
    }
    const std::uint16_t tf_schema =
        writer_.addSchema(FrameTransformEncoder::SchemaName, LaserScanEncoder::SchemaEncoding,
                          FrameTransformEncoder::schema());
    // A failed schema skips addChannel() and yields 0 as well, so the one check below covers both
    // steps.
    const std::uint16_t tf = tf_schema == 0
                                 ? 0
                                 : writer_.addChannel(tf_schema, FrameTransformEncoder::Topic,
                                                      LaserScanEncoder::MessageEncoding);
    if (tf == 0) {
        return false;
    }
    // One time for all transforms, so that they describe the same moment; their sequence numbers
    // run from 1 in the order of the sensors.
    const std::uint64_t now = EpochClock::nowNs();
    std::uint32_t sequence = 0;
    for (const SensorFrame& sensor : sensors) {
        if (!writer_.write(tf, ++sequence, now, now, FrameTransformEncoder::encode(sensor, now))) {
            return false;
        }
    }
    return true;
}

bool McapScanFile::write(std::uint32_t sequence, std::uint64_t time_ns, const std::string& message,
                         std::size_t sensor, const std::map<std::string, std::string>& metadata) {
    // channels_ is empty before open() and after close(), so this also refuses a scan when no file
    // is being written.
    if (sensor >= channels_.size()) {
        error_ = "no channel for sensor " + std::to_string(sensor);
        return false;
    }
    if (channels_[sensor] == 0 && !addScanChannel(sensor, metadata)) {
        return false;
    }
    return writeOn(channels_[sensor], sequence, time_ns, message);
}

bool McapScanFile::addScanChannel(std::size_t sensor,
                                  const std::map<std::string, std::string>& metadata) {
    // A copy, because the sensor's place is added to the caller's metadata, which is const.
    std::map<std::string, std::string> described = metadata;
    ScanChannelMetadata::setPlace(described, sensor);
    // If this fails the entry stays 0, and the next scan of the sensor tries again.
    channels_[sensor] =
        writer_.addChannel(scan_schema_, topics_[sensor], scan_encoding_, described);
    return channels_[sensor] != 0;
}

bool McapScanFile::openDiagnostics(Profile profile) {
    const bool ros2 = profile == Ros2;
    const std::uint16_t schema =
        ros2 ? writer_.addSchema(DiagnosticArrayMessage::RosTypeName, "ros2msg",
                                 DiagnosticArrayMessage::definition())
             : writer_.addSchema(LinkStatsSchemaName, "jsonschema", linkStatsJsonSchema());
    diagnostics_ =
        schema == 0 ? 0 : writer_.addChannel(schema, "/diagnostics", ros2 ? "cdr" : "json");
    return diagnostics_ != 0;
}

bool McapScanFile::writeDiagnostics(std::uint32_t sequence, std::uint64_t time_ns,
                                    const std::string& message) {
    // Diagnostics share writeOn() with the scans, so a message here can also start the wait that
    // idle() measures.
    return diagnostics_ != 0 && writeOn(diagnostics_, sequence, time_ns, message);
}

bool McapScanFile::writeOn(std::uint16_t channel, std::uint32_t sequence, std::uint64_t time_ns,
                           const std::string& message) {
    if (!writer_.write(channel, sequence, time_ns, time_ns, message)) {
        return false;
    }
    // A changed byte count is the sign that a chunk has left memory, so the wait starts anew with
    // this message. If the first message came at 0 s and a chunk goes out at 0.9 s, idle() flushes
    // from 1.9 s on; without the restart it would flush at 1 s a chunk only 0.1 s old.
    if (writer_.bytesWritten() != bytes_seen_) {
        // A chunk went out: this scan opened the next one.
        bytes_seen_ = writer_.bytesWritten();
        waiting_ = false;
    }
    if (!waiting_) {
        waiting_ = true;
        waiting_since_ = Clock::now();
    }
    return true;
}

bool McapScanFile::idle() {
    // True also means that nothing was due. The wait is measured on the steady clock, not by the
    // messages' times, so setting the system time does not disturb it.
    if (!waiting_ || Clock::now() - waiting_since_ < std::chrono::nanoseconds(kChunkNs)) {
        return true;
    }
    // Cleared before the flush and so even when it fails: the next flush from here waits for
    // another message.
    waiting_ = false;
    const bool ok = writer_.flush();
    bytes_seen_ = writer_.bytesWritten();
    return ok;
}

bool McapScanFile::readerGone() const {
    // EPIPE is reported only where SIGPIPE is ignored or handled; by default that signal ends the
    // process during the write.
    return to_stdout_ && writer_.systemError() == EPIPE;
}

const char* McapScanFile::what() const {
    // A refusal by this class takes precedence; otherwise the text is the writer's.
    return error_.empty() ? writer_.what() : error_.c_str();
}

bool McapScanFile::close() {
    waiting_ = false;
    // A sensor without a scan still shows as its channel.
    for (std::size_t k = 0; writer_.isOpen() && k < channels_.size(); ++k) {
        if (channels_[k] == 0) {
            addScanChannel(k, {});
        }
    }
    // From here on write() refuses every sensor and hasChannel() is false until the next open().
    channels_.clear();
    return writer_.close();
}

// Unlike the JSON profile, which writes one message per sensor, this puts all transforms into a
// single message with sequence 1.
bool McapScanFile::writeRos2Transforms(const std::vector<SensorFrame>& sensors) {
    const std::uint16_t schema =
        writer_.addSchema(TfMessageCdr::RosTypeName, "ros2msg", TfMessageCdr::definition());
    const std::uint16_t channel = schema == 0 ? 0 : writer_.addChannel(schema, "/tf_static", "cdr");
    if (channel == 0) {
        return false;
    }
    const std::uint64_t now = EpochClock::nowNs();
    std::string message;
    TfMessageCdr::encode(SensorTransforms::of(sensors, now), message);
    return writer_.write(channel, 1, now, now, message);
}

}  // namespace vlo
