#include "foxglove/McapScanFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "foxglove/LaserScanEncoder.h"
#include "rosmsg/LaserScanMessage.h"

namespace vlo {

namespace {

// The longest a scan waits in memory, and the longest span of a chunk.
constexpr std::int64_t kChunkNs = 1000000000;

}  // namespace

bool McapScanFile::open(const std::string& path, Profile profile,
                        ChunkCompression::Method compression) {
    error_.clear();
    to_stdout_ = path == "-";
    McapWriter::Options options;
    options.chunk_duration_ns = kChunkNs;
    const bool ros2 = profile == Ros2;
    if (ros2) {
        options.profile = "ros2";
    }
    options.compression = compression;
    if (to_stdout_) {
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
    const std::uint16_t schema =
        ros2 ? writer_.addSchema(LaserScanMessage::RosTypeName, "ros2msg",
                                 LaserScanMessage::definition())
             : writer_.addSchema(LaserScanEncoder::SchemaName, LaserScanEncoder::SchemaEncoding,
                                 LaserScanEncoder::schema());
    channel_ = schema == 0 ? 0
                           : writer_.addChannel(schema, "/scan",
                                                ros2 ? "cdr" : LaserScanEncoder::MessageEncoding);
    bytes_seen_ = writer_.bytesWritten();
    waiting_ = false;
    return channel_ != 0;
}

bool McapScanFile::write(std::uint32_t sequence, std::uint64_t time_ns,
                         const std::string& message) {
    if (!writer_.write(channel_, sequence, time_ns, time_ns, message)) {
        return false;
    }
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
    if (!waiting_ || Clock::now() - waiting_since_ < std::chrono::nanoseconds(kChunkNs)) {
        return true;
    }
    waiting_ = false;
    const bool ok = writer_.flush();
    bytes_seen_ = writer_.bytesWritten();
    return ok;
}

bool McapScanFile::readerGone() const {
    return to_stdout_ && writer_.systemError() == EPIPE;
}

const char* McapScanFile::what() const {
    return error_.empty() ? writer_.what() : error_.c_str();
}

bool McapScanFile::close() {
    waiting_ = false;
    return writer_.close();
}

}  // namespace vlo
