#include "TextScanSink.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace pyxcapture {

TextScanSink::TextScanSink(std::FILE* out, bool json_lines, std::string file_name)
    : writer_(out, json_lines), file_name_(std::move(file_name)) {}

bool TextScanSink::begin() {
    if (!writer_.begin()) {
        gone_.store(true);
        return false;
    }
    return true;
}

void TextScanSink::onScan(const vlo::ScanPtr& scan) {
    if (gone_.load() || failed_.load()) {
        return;
    }
    if (writer_.write(
            written_ + 1, scan->sensor_time_ms, scan->settings.first_step, scan->settings.last_step,
            scan->ranges,
            scan->settings.mode == vlo::ScanSettings::Intensity ? &scan->intensities : nullptr)) {
        ++written_;
        return;
    }
    if (file_name_.empty()) {
        gone_.store(true);
        return;
    }
    what_ = "writing " + file_name_ + " failed: " + std::strerror(errno);
    failed_.store(true);
}

}  // namespace pyxcapture
