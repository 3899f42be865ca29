#ifndef PYX_TESTS_SCAN_KEEPER_H
#define PYX_TESTS_SCAN_KEEPER_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

#include "scan/Scan.h"
#include "scan/ScanSink.h"

namespace pyxtest {

// Keeps every scan it is given, by host time, for a test to compare with
// what a peer received. onScan from any thread; the rest from any thread.
class ScanKeeper : public vlo::ScanSink {
public:
    void onScan(const vlo::ScanPtr& scan) override {
        std::lock_guard<std::mutex> lock(lock_);
        scans_[scan->host_time_ns] = scan;
    }
    std::map<std::int64_t, vlo::ScanPtr> scans() const {
        std::lock_guard<std::mutex> lock(lock_);
        return scans_;
    }
    std::size_t size() const {
        std::lock_guard<std::mutex> lock(lock_);
        return scans_.size();
    }

private:
    mutable std::mutex lock_;  // guards scans_
    std::map<std::int64_t, vlo::ScanPtr> scans_;
};

}  // namespace pyxtest

#endif
