#ifndef VLO_SCAN_SPOOL_H
#define VLO_SCAN_SPOOL_H

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "scan/ScanArchive.h"
#include "scan/ScanSink.h"

namespace vlo {

// Keeps every scan a source delivers in a temporary file, indexed by time,
// and hands them out again in any order: what makes a source that can only
// run from its start to its end (a recording decoded as fast as it reads)
// seekable. Memory: 24 bytes per scan for the index; the scans are on the
// disk (about 8 bytes per step with intensities) and the file goes with
// the object.
//
// Every field of a scan comes back as it went in, ranges and intensities
// within 32 bits (larger values are clamped: no sensor's are).
//
// Threads: the source fills it through the sink calls (its delivery
// thread); finish() and the archive's calls come after that from one other
// thread at a time. waitForEnd() from any thread.
class ScanSpool : public ScanSink, public ScanArchive {
public:
    ScanSpool();
    ~ScanSpool() override;
    ScanSpool(const ScanSpool&) = delete;
    ScanSpool& operator=(const ScanSpool&) = delete;

    // The sink: every scan is written out; the end is remembered.
    void onScan(const ScanPtr& scan) override;
    void onEnd(const ScanFailure& failure) override;

    // Blocks until onEnd() came; returns the run's failure.
    ScanFailure waitForEnd();
    // After the source ended: sorts the index by time. False when writing
    // the file failed (what() says why): scans up to the failure are kept.
    bool finish();
    const std::string& what() const { return error_; }

    std::size_t size() const override { return entries_.size(); }
    std::int64_t timeNs(std::size_t i) const override { return entries_[i].time_ns; }
    ScanPtr scan(std::size_t i, std::string* error) override;
    std::vector<std::string> sensorIds() const override { return sensor_ids_; }
    std::size_t sensorOf(std::size_t i) const override { return entries_[i].sensor; }

private:
    struct Entry {
        std::int64_t time_ns;
        std::uint64_t offset;
        std::uint32_t length;
        std::uint32_t sensor;  // its place in sensor_ids_
    };

    std::FILE* file_ = nullptr;
    std::uint64_t end_ = 0;  // bytes written
    std::vector<Entry> entries_;
    std::vector<std::string> sensor_ids_;
    std::string error_;
    std::string record_;  // reused

    std::mutex end_lock_;  // guards ended_ and end_failure_
    std::condition_variable end_changed_;
    bool ended_ = false;
    ScanFailure end_failure_;
};

}  // namespace vlo

#endif
