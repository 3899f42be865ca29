#ifndef PYX_STATS_WRITER_H
#define PYX_STATS_WRITER_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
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
// Several DEVICEs: the writer is a sink of every sensor's source, and each
// object names its sensor ("sensor": "pyx_1"): one object per sensor a
// second, and each sensor's final one when its source ends.
//
// Threads: the sink calls may come from several sources at once (each
// holds the writer's lock while it writes its line); last() once the
// sources have ended.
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
    bool writes() const;

    void onScan(const vlo::ScanPtr& scan) override;
    void onLinkStats(const vlo::LinkStats& stats) override;

    // The newest snapshot (of the sensor named sensor_id: "" for one
    // sensor); hasLast() false before the first.
    bool hasLast(const std::string& sensor_id = std::string()) const;
    vlo::LinkStats last(const std::string& sensor_id = std::string()) const;
    // Finishes the file. False with what() when a write failed.
    bool close();
    const std::string& what() const { return what_; }

private:
    // Guards everything below: the calls of several sources.
    mutable std::mutex lock_;
    std::FILE* out_ = nullptr;
    bool own_ = false;  // out_ is a file of ours, not standard error
    bool failed_ = false;
    std::string name_;
    std::int64_t start_ns_ = 0;
    std::map<std::string, vlo::LinkStats> last_;  // by sensor_id
    std::string what_;
};

}  // namespace pyxcapture

#endif
