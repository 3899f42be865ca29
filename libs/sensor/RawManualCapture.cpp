#include "sensor/RawManualCapture.h"

#include <cstdio>

#include "sensor/PyxCtrlPrivate.h"

namespace vlo {

RawManualCapture::~RawManualCapture() = default;

std::string RawManualCapture::request(int first, int last, int group, std::string* reason) {
    const std::string error = fieldError(first, last, group, 0, 0, false, true);
    if (!error.empty()) {
        if (reason) {
            *reason = error;
        }
        return std::string();
    }
    // "GD" + 4 + 4 + 2 digits + CR, and the NUL snprintf writes.
    char buffer[14];
    const int n = std::snprintf(buffer, sizeof(buffer), "GD%04d%04d%02d\r", first, last, group);
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string RawManualCapture::captureCommand(std::string* reason) const {
    return request(ctrl_.range_first_, ctrl_.range_last_, ctrl_.line_group_, reason);
}

int RawManualCapture::capture(std::vector<long>& ranges, long& timestamp) {
    std::string reason;
    const std::string c = captureCommand(&reason);
    if (c.empty()) {
        ctrl_.error_message_ = reason;
        return -1;
    }
    ctrl_.tavo_.laserOn(true, false);
    if (ctrl_.tavo_.send(c.data(), c.size()) != static_cast<int>(c.size())) {
        ctrl_.error_message_ = ctrl_.tavo_.what();
        return -1;
    }
    ctrl_.tavo_.receiveCaptureData(ranges, &timestamp, nullptr, nullptr);
    return static_cast<int>(ranges.size());
}

}  // namespace vlo
