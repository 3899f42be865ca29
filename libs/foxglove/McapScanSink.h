#ifndef VLO_MCAP_SCAN_SINK_H
#define VLO_MCAP_SCAN_SINK_H

#include <atomic>
#include <cstdint>
#include <string>

#include "foxglove/LaserScanEncoder.h"
#include "foxglove/McapScanFile.h"
#include "scan/ScanSink.h"

namespace vlo {

// A sink that writes each scan as a "foxglove.LaserScan" message into an
// MCAP file (McapScanFile: the channel "/scan", chunks of at most a second,
// each on the disk as it is written). The message's sequence number counts
// the scans written, 1, 2, ...; its times are timeOf(scan).
//
// Called inline on the source's delivery thread: a scan is encoded and
// appended to the open chunk in memory, and only once a second does a chunk
// go to the disk (one write and one flush to the device). That is cheap
// enough for a live controller whose queue holds a few scans (pyx-capture
// keeps 16); a delivery thread that must never wait for the disk puts a
// ScanQueue and a writer thread of its own in front. While no scan comes,
// the link stats (about once a second) put the open chunk on the disk once
// its first scan has waited a second, so a file that is cut off loses at
// most its last two seconds.
//
// A failure (the disk full) stops the writing: failed() turns true, what()
// says why, later scans are not written. close() finishes the file.
//
// Threads: the sink calls on the source's thread; open() and close()
// while no source delivers to it; failed() from any thread.
class McapScanSink : public ScanSink {
public:
    explicit McapScanSink(LaserScanEncoder::TimeOf time_of = LaserScanEncoder::hostTimeOf);

    // As McapScanFile::open(): false with what().
    bool open(const std::string& path);
    // Finishes the file; false with what() when it could not be. True when
    // none is open.
    bool close();

    void onScan(const ScanPtr& scan) override;
    void onLinkStats(const LinkStats& stats) override;

    bool failed() const { return failed_.load(); }
    const char* what() const { return file_.what(); }

private:
    LaserScanEncoder::TimeOf time_of_;
    LaserScanEncoder encoder_;
    McapScanFile file_;
    std::string message_;  // reused: one allocation for every scan
    std::uint32_t written_ = 0;
    bool open_ = false;
    std::atomic<bool> failed_{false};
};

}  // namespace vlo

#endif
