/*
 * Formats the continuous "MD" request from the controller's settings and leaves starting, queueing
 * and counting the stream to the controller's shared state.
 */
#include "sensor/RawAutoCapture.h"

#include <cstdio>

#include "sensor/PyxCtrlPrivate.h"
#include "system/qt/LockGuard.h"

namespace vlo {

RawAutoCapture::~RawAutoCapture() = default;

std::string RawAutoCapture::request(int first, int last, int group, int skips, int times,
                                    std::string* reason) {
    const std::string error = fieldError(first, last, group, skips, times, true, true);
    if (!error.empty()) {
        if (reason) {
            *reason = error;
        }
        return std::string();
    }
    // Two letters, 13 digits, CR and NUL fill it: 0, 768, 1, 0, 0 gives "MD0000076801000" + CR.
    // The widths below are only minimums, so the field check above must come first; a longer n
    // would read past the buffer.
    char buffer[17];
    const int n = std::snprintf(buffer, sizeof(buffer), "MD%04d%04d%02d%01d%02d\r", first, last,
                                group, skips, times);
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string RawAutoCapture::captureCommand(std::string* reason) const {
    return request(ctrl_.range_first_, ctrl_.range_last_, ctrl_.line_group_, ctrl_.frame_skips_,
                   ctrl_.capture_times_, reason);
}

int RawAutoCapture::capture(std::vector<long>& ranges, long& timestamp) {
    LockGuard guard(ctrl_.mutex_);
    return ctrl_.takeScanLocked(ranges, timestamp);
}

int RawAutoCapture::remainingCaptureTimes() {
    // No guard here, unlike capture(): this call takes mutex_ itself.
    return ctrl_.remainingStreamTimes();
}

}  // namespace vlo
