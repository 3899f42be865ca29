#ifndef PYX_TEXT_SCAN_SINK_H
#define PYX_TEXT_SCAN_SINK_H

#include <atomic>
#include <cstdio>
#include <string>

#include "ScanWriter.h"
#include "scan/ScanSink.h"

namespace pyxcapture {

// pyx-capture's text output as a sink: each scan as CSV lines or one JSON
// line (ScanWriter), numbered 1, 2, ... in the order written, with the
// scan's sensor time stamp, over the steps its settings asked for.
//
// Called inline on the source's thread: a write is pushed out at once, so a
// reader sees each scan as it comes. A reader that stops reading holds the
// write up (a pipe is full); the live controller's queue then drops the
// oldest scans, and Ctrl-C ends every wait on the sensor regardless.
//
// After a failed write nothing more is written: gone() for a reader that
// went away (standard output, EPIPE), failed() with what() for a file.
//
// Threads: the sink calls on the source's thread; gone() and failed() from
// any thread.
class TextScanSink : public vlo::ScanSink {
public:
    // out: borrowed, open for writing; file_name: its name for what(), empty
    // for standard output.
    TextScanSink(std::FILE* out, bool json_lines, std::string file_name);

    // The CSV header line; false when the reader went away already.
    bool begin();

    void onScan(const vlo::ScanPtr& scan) override;

    bool gone() const { return gone_.load(); }
    bool failed() const { return failed_.load(); }
    const std::string& what() const { return what_; }

private:
    ScanWriter writer_;
    const std::string file_name_;
    long written_ = 0;
    std::atomic<bool> gone_{false};
    std::atomic<bool> failed_{false};
    std::string what_;  // set before failed_
};

}  // namespace pyxcapture

#endif
