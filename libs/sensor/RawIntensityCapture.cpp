#include "sensor/RawIntensityCapture.h"

#include <algorithm>
#include <cstdio>

#include "sensor/PyxCtrlPrivate.h"
#include "system/qt/LockGuard.h"

namespace vlo {

namespace {

const char kFlagModel[] = "PYX-K7QB";  // "MD" with the intensity flag "FF"
const char kEchoModel[] = "ZOL-M2RC";  // "ME"
const int kFlagSpan = 2;               // steps per pair of an "FF" reply

bool capturesIntensity(const std::string& model) {
    return model == kFlagModel || model == kEchoModel;
}

}  // namespace

RawIntensityCapture::~RawIntensityCapture() = default;

std::string RawIntensityCapture::request(const std::string& model, int first, int last, int group,
                                         int skips, int times, std::string* reason) {
    const bool flag = (model == kFlagModel);
    if (!capturesIntensity(model)) {
        if (reason) {
            *reason = "This pyx is not support intensity capture.";
        }
        return std::string();
    }
    // The "FF" request carries no cluster count.
    const std::string error = fieldError(first, last, group, skips, times, true, !flag);
    if (!error.empty()) {
        if (reason) {
            *reason = error;
        }
        return std::string();
    }
    char buffer[17];
    const int n = flag ? std::snprintf(buffer, sizeof(buffer), "MD%04d%04dFF%01d%02d\r", first,
                                       last, skips, times)
                       : std::snprintf(buffer, sizeof(buffer), "ME%04d%04d%02d%01d%02d\r", first,
                                       last, group, skips, times);
    return std::string(buffer, static_cast<std::size_t>(n));
}

bool RawIntensityCapture::carriesClusterCount(const std::string& model) {
    return model != kFlagModel;
}

std::string RawIntensityCapture::captureCommand(std::string* reason) const {
    return request(ctrl_.model_name_, ctrl_.range_first_, ctrl_.range_last_, ctrl_.line_group_,
                   ctrl_.frame_skips_, ctrl_.capture_times_, reason);
}

bool RawIntensityCapture::modelSupports() const {
    return capturesIntensity(ctrl_.model_name_);
}

void RawIntensityCapture::splitIntensity(std::vector<long>& raw, std::vector<long>& intensity,
                                         int range_first, int line_group, int span,
                                         long min_distance) {
    intensity.clear();
    if (raw.empty()) {
        return;
    }
    const std::size_t first = static_cast<std::size_t>(std::max(range_first, 0));
    const std::size_t group = static_cast<std::size_t>(std::max(line_group, 1));
    const std::size_t steps = static_cast<std::size_t>(std::max(span, 1));

    // The distinct values start every `group` entries after the leading zeros.
    const std::size_t count = raw.size() > first ? (raw.size() - first + group - 1) / group : 0;
    const std::size_t pairs = (count + 1) / 2;
    const std::size_t size = first + pairs * steps;

    // In place, front to back, so that a scan costs no allocation: pair k is
    // written at steps first + k * steps onwards, before the values of the
    // pairs after it (at first + 2 * k * group and later), and its own values
    // are read first. That holds while steps <= 2 * group, as for both
    // intensity replies; a wider span reads from a copy.
    std::vector<long> copy;
    if (steps > 2 * group) {
        copy = raw;
    }
    const std::vector<long>& source = copy.empty() ? raw : copy;
    if (size > raw.size()) {
        raw.resize(size, 0);
    }
    intensity.assign(size, 0);
    for (std::size_t k = 0; k < pairs; ++k) {
        const long range = source[first + 2 * k * group];
        const bool has_intensity = (2 * k + 1 < count) && range >= min_distance;
        const long level = has_intensity ? source[first + (2 * k + 1) * group] : 0;
        for (std::size_t t = 0; t < steps; ++t) {
            raw[first + k * steps + t] = range;
            intensity[first + k * steps + t] = level;
        }
    }
    raw.resize(size);
    std::fill(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(std::min(first, size)), 0L);
}

int RawIntensityCapture::capture(std::vector<long>& ranges, long& timestamp) {
    LockGuard guard(ctrl_.mutex_);
    const int n = ctrl_.takeScanLocked(ranges, timestamp);
    if (n <= 0) {
        return n;
    }
    const bool flag = (ctrl_.model_name_ == kFlagModel);
    if (!capturesIntensity(ctrl_.model_name_)) {
        ctrl_.intensity_.clear();
        return n;
    }
    // The handler repeats every value by the echoed cluster count, which the
    // "FF" request does not carry (it reads as 1).
    const int group = flag ? 1 : std::max(ctrl_.line_group_, 1);
    const int span = flag ? kFlagSpan : group;
    splitIntensity(ranges, ctrl_.intensity_, ctrl_.range_first_, group, span,
                   ctrl_.parameter_.min_distance);
    return static_cast<int>(ranges.size());
}

int RawIntensityCapture::remainingCaptureTimes() {
    return ctrl_.remainingStreamTimes();
}

}  // namespace vlo
