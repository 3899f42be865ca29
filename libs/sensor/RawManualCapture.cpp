#include "sensor/RawManualCapture.h"

#include <cstdio>

#include "sensor/PyxCtrlPrivate.h"
#include "system/qt/ticks.h"

namespace vlo {

namespace {

// After a reply whose echo was not the request's, the request's own reply
// may still follow at once [ms].
constexpr int kFollowMsec = 200;
// Replies read for one request at most: leftovers of a stream and the reply.
constexpr int kMostReplies = 64;

}  // namespace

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
        ctrl_.fail(ScanFailure::SettingsRefused, reason);
        return -1;
    }
    TavoHandler& tavo = ctrl_.tavo_;
    tavo.laserOn(true, false);
    if (tavo.send(c.data(), c.size()) != static_cast<int>(c.size())) {
        ctrl_.failAsHandler();
        return -1;
    }
    const int limit = ctrl_.silenceLimitMsec(0);
    return readReply(c, limit, ranges, timestamp);
}

int RawManualCapture::readReply(const std::string& c, int limit, std::vector<long>& ranges,
                                long& timestamp) {
    TavoHandler& tavo = ctrl_.tavo_;
    const long end = ticks() + 2L * limit;
    std::string why;  // the last reply's fault
    ScanFailure::Reason why_reason = ScanFailure::SensorSilent;
    int wait = limit;
    for (int i = 0; i < kMostReplies && ticks() < end; ++i) {
        int remain = 0;
        const CaptureType t =
            tavo.receiveCaptureData(ranges, &timestamp, &remain, nullptr, c, wait);
        const TavoHandler::ReplyFault fault = tavo.lastReplyFault();
        if (t == TypeGD && fault == TavoHandler::NoFault) {
            return static_cast<int>(ranges.size());
        }
        if (t == TypeUnknown && remain < 0) {
            break;  // silence
        }
        const CaptureType kind = tavo.lastEchoKind();
        if (t == TypeUnknown ||
            (fault == TavoHandler::EchoFault && (kind == TypeMD || kind == TypeME))) {
            // The rest of a stream that was stopped: the reply follows it.
            wait = limit;
        } else if (fault == TavoHandler::EchoFault) {
            wait = kFollowMsec;  // a garbled echo, perhaps of this very reply
        } else {
            ctrl_.fail(ctrl_.replyFaultReason(), tavo.what());  // this request's reply, damaged
            return 0;
        }
        if (t != TypeUnknown) {
            why = tavo.what();
            why_reason = ctrl_.replyFaultReason();
        }
    }
    ranges.clear();
    if (why.empty()) {
        ctrl_.fail(ScanFailure::SensorSilent, "no reply to " + c.substr(0, c.size() - 1) +
                                                  " within " + std::to_string(limit) + " ms.");
    } else {
        ctrl_.fail(why_reason, why);
    }
    return 0;
}

}  // namespace vlo
