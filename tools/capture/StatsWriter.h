#ifndef PYX_STATS_WRITER_H
#define PYX_STATS_WRITER_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "scan/LinkStats.h"
#include "scan/ScanSink.h"

namespace pyxcapture {

// --stats: every link stats snapshot of the source as one JSON object on
// one line (linkStatsJson()), written and flushed as it comes, so a reader
// that follows the file sees each second at once. The source publishes one
// about once a second and a last one at its end, which is the final object
// and the one the end of the run reports (last()).
//
// t is seconds since the writer was made (the start of the run).
//
// Threads: the sink calls on the source's thread; last() once the source
// has ended.
class StatsWriter : public vlo::ScanSink {
public:
    StatsWriter();
    // Closes a file opened by open().
    ~StatsWriter() override;
    StatsWriter(const StatsWriter&) = delete;
    StatsWriter& operator=(const StatsWriter&) = delete;

    // name: a file (created, or replaced), "-" for standard error, empty for
    // none (the snapshots are then only kept for last()). False with what().
    bool open(const std::string& name);
    bool writes() const { return out_ != nullptr; }

    void onScan(const vlo::ScanPtr& scan) override;
    void onLinkStats(const vlo::LinkStats& stats) override;

    // The newest snapshot; hasLast() false before the first.
    bool hasLast() const { return has_last_; }
    const vlo::LinkStats& last() const { return last_; }
    // Finishes the file. False with what() when a write failed.
    bool close();
    const std::string& what() const { return what_; }

private:
    std::FILE* out_ = nullptr;
    bool own_ = false;  // out_ is a file of ours, not standard error
    bool failed_ = false;
    std::string name_;
    std::int64_t start_ns_ = 0;
    bool has_last_ = false;
    vlo::LinkStats last_;
    std::string what_;
};

}  // namespace pyxcapture

#endif
