/*
 * Numbers each sensor's scans and passes them to the writer under one lock, until a failed write
 * sets a flag that makes later scans return early.
 */
#include "TextScanSink.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace pyxcapture {

TextScanSink::TextScanSink(std::FILE* out, bool json_lines, std::string file_name, bool with_sensor)
    : writer_(out, json_lines, with_sensor), file_name_(std::move(file_name)) {}

bool TextScanSink::begin() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!writer_.begin()) {
        gone_.store(true);
        return false;
    }
    return true;
}

void TextScanSink::onScan(const vlo::ScanPtr& scan) {
    std::lock_guard<std::mutex> guard(lock_);
    if (gone_.load() || failed_.load()) {
        return;
    }
    // A sensor's first lookup inserts 0, so its first scan is number 1. The count rises only after
    // a successful write.
    long& written = written_[scan->sensor_id];
    if (writer_.write(
            written + 1, scan->sensor_time_ms, scan->settings.first_step, scan->settings.last_step,
            scan->ranges,
            scan->settings.mode == vlo::ScanSettings::Intensity ? &scan->intensities : nullptr,
            scan->sensor_id)) {
        ++written;
        return;
    }
    if (file_name_.empty()) {
        gone_.store(true);
        return;
    }
    // Filled before the flag is set, because another thread may read what() without the lock as
    // soon as failed() is true.
    what_ = "writing " + file_name_ + " failed: " + std::strerror(errno);
    failed_.store(true);
}

}  // namespace pyxcapture
