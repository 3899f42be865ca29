/*
 * Keeps the newest link snapshot of each sensor and, when a stream is open, also writes each
 * snapshot to it as a JSON line. open() chooses the stream, onLinkStats() feeds both map and
 * stream, and close() ends the writing but leaves the map readable through last(). The first write
 * error sets failed_, which stops further lines and makes close() return false.
 */
#include "StatsWriter.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "scan/LinkStatsJson.h"

namespace pyxcapture {

namespace {

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

StatsWriter::StatsWriter() : start_ns_(nowNs()) {}

StatsWriter::~StatsWriter() {
    close();
}

bool StatsWriter::open(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock_);
    name_ = name;
    if (name.empty()) {
        return true;
    }
    if (name == "-") {
        // own_ stays false here, which keeps close() from closing the process's standard error.
        out_ = stderr;
        return true;
    }
    out_ = std::fopen(name.c_str(), "w");
    if (!out_) {
        what_ = "cannot create " + name + ": " + std::strerror(errno);
        return false;
    }
    own_ = true;
    return true;
}

void StatsWriter::onScan(const vlo::ScanPtr&) {}

bool StatsWriter::writes() const {
    std::lock_guard<std::mutex> guard(lock_);
    return out_ != nullptr;
}

bool StatsWriter::hasLast(const std::string& sensor_id) const {
    std::lock_guard<std::mutex> guard(lock_);
    return last_.count(sensor_id) > 0;
}

vlo::LinkStats StatsWriter::last(const std::string& sensor_id) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = last_.find(sensor_id);
    // An unknown sensor yields a default LinkStats, so hasLast() is what tells it from a real
    // snapshot.
    return it == last_.end() ? vlo::LinkStats() : it->second;
}

void StatsWriter::onLinkStats(const vlo::LinkStats& stats) {
    std::lock_guard<std::mutex> guard(lock_);
    // Stored before the output check, so last() stays current without a stream and after a failed
    // write.
    last_[stats.sensor_id] = stats;
    if (!out_ || failed_) {
        return;
    }
    // Both times must count from the same epoch: a snapshot 2.5e9 ns after the start gives t =
    // 2.5. One stamped before the start is clamped to 0 below.
    const double t = static_cast<double>(stats.host_time_ns - start_ns_) / 1e9;
    const std::string line = vlo::linkStatsJson(stats, t < 0 ? 0 : t) + "\n";
    if (std::fwrite(line.data(), 1, line.size(), out_) != line.size() || std::fflush(out_) != 0) {
        failed_ = true;
        what_ = "cannot write the statistics to " + (own_ ? name_ : std::string("standard error")) +
                ": " + std::strerror(errno);
    }
}

bool StatsWriter::close() {
    std::lock_guard<std::mutex> guard(lock_);
    if (own_ && out_) {
        // fclose runs even after an earlier failure, whose message is then kept.
        if (std::fclose(out_) != 0 && !failed_) {
            failed_ = true;
            what_ = "cannot write the statistics to " + name_ + ": " + std::strerror(errno);
        }
    }
    // Clearing the pointer makes a repeated close(), such as the destructor's, skip fclose and
    // return the same result.
    out_ = nullptr;
    own_ = false;
    return !failed_;
}

}  // namespace pyxcapture
