#ifndef PYX_TEXT_SCAN_SINK_H
#define PYX_TEXT_SCAN_SINK_H

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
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
// Several sensors (with_sensor): each line names its sensor (Scan::sensor_id)
// and each sensor's scans are numbered 1, 2, ... of their own.
//
// Threads: the sink calls may come from several sources at once: each call
// holds the sink's lock, so scans never interleave their lines. gone() and
// failed() from any thread; what() once failed().
class TextScanSink : public vlo::ScanSink {
public:
    // out: borrowed, open for writing; file_name: its name for what(), empty
    // for standard output.
    TextScanSink(std::FILE* out, bool json_lines, std::string file_name, bool with_sensor = false);

    // The CSV header line; false when the reader went away already.
    bool begin();

    void onScan(const vlo::ScanPtr& scan) override;

    bool gone() const { return gone_.load(); }
    bool failed() const { return failed_.load(); }
    const std::string& what() const { return what_; }

private:
    std::mutex lock_;  // guards writer_ and written_
    ScanWriter writer_;
    const std::string file_name_;
    std::map<std::string, long> written_;  // scans written, by sensor_id
    std::atomic<bool> gone_{false};
    std::atomic<bool> failed_{false};
    std::string what_;  // set before failed_
};

}  // namespace pyxcapture

#endif
