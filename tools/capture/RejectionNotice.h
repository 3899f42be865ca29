#ifndef PYX_REJECTION_NOTICE_H
#define PYX_REJECTION_NOTICE_H

#include <cstdint>
#include <string>

#include "scan/ScanSink.h"
#include "sensor/ReplyCounters.h"
#include "sensor/replyCountersOf.h"

namespace pyxcapture {

// "<n> of <m> <replies> rejected (checksum <n>, echo <n>, ...)": the
// counters of the replies that failed a check, by check.
std::string rejections(const vlo::ReplyCounters& c, const char* replies);

// While replies are rejected, the rejected-reply line on standard error once
// a second (with each link stats snapshot that counts more rejections than
// the one before), so that a capture that gets only damaged replies does not
// look hung; only when standard error is a terminal. The line is the one
// the end of the run prints.
//
// Threads: the sink calls on the source's thread.
class RejectionNotice : public vlo::ScanSink {
public:
    // enabled: false where another line shows the rejections (the
    // progress line).
    explicit RejectionNotice(bool enabled = true);

    void onScan(const vlo::ScanPtr& scan) override;
    void onLinkStats(const vlo::LinkStats& stats) override;

private:
    const bool terminal_;
    std::uint64_t rejected_ = 0;  // in the snapshot before
};

}  // namespace pyxcapture

#endif
