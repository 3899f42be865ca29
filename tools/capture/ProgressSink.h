#ifndef PYX_PROGRESS_SINK_H
#define PYX_PROGRESS_SINK_H

#include <cstdint>
#include <functional>
#include <mutex>

#include "scan/ScanSink.h"

namespace pyxcapture {

class ProgressLine;

// Feeds the progress line from the scan source: the scans so far, the
// output's size and the rejected replies, with each scan and with each link
// stats snapshot (so the line moves on while no scan comes). Inline on the
// source's thread; the line redraws only every ProgressLine::kRefreshMs.
// Several sources may share the sink (the scans of all sensors count): each
// call holds its lock.
class ProgressSink : public vlo::ScanSink {
public:
    // line: borrowed; bytes: the output's size so far (see
    // ScanOutputs::bytesWritten()); rejected: the replies rejected so far.
    ProgressSink(ProgressLine& line, std::function<std::uint64_t()> bytes,
                 std::function<std::int64_t()> rejected);

    void onScan(const vlo::ScanPtr& scan) override;
    void onLinkStats(const vlo::LinkStats& stats) override;

private:
    ProgressLine& line_;
    std::function<std::uint64_t()> bytes_;
    std::function<std::int64_t()> rejected_;
    std::mutex lock_;  // guards scans_ and the calls on line_
    long scans_ = 0;
};

}  // namespace pyxcapture

#endif
