#ifndef VLO_LINK_HISTORY_H
#define VLO_LINK_HISTORY_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scan/LinkStats.h"

namespace vlo {

// The last minutes of one link's counters, one snapshot a second, for the
// plots of a link panel: bounded memory (capacity snapshots), constant time
// per snapshot.
//
// Not thread-safe: the owner (a panel on the GUI thread, a stats writer)
// adds and reads.
class LinkHistory {
public:
    // What happened in one interval between two snapshots, per second.
    struct Rates {
        std::int64_t host_time_ns = 0;  // the end of the interval
        double seconds = 0;             // its length [s]
        double bytes_in = 0;            // [1/s]
        double bytes_out = 0;
        double replies = 0;
        double scans = 0;
        double rejected = 0;  // all reasons
        double checksum = 0;
        double echo = 0;
        double status = 0;
        double alphabet = 0;
        double length = 0;
        double dropped = 0;
        double reply_ms_p50 = -1;  // as the snapshot had them (over the run)
        double reply_ms_p99 = -1;
    };

    // capacity: snapshots kept (600 = ten minutes at one a second); 0
    // counts as 2.
    explicit LinkHistory(std::size_t capacity = 600);

    // A snapshot, not older than the previous one. One whose counters went
    // back (a new connect reset them) starts the history afresh.
    void add(const LinkStats& snapshot);
    void clear();

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return ring_.size(); }
    // The newest snapshot; all zero when empty.
    LinkStats latest() const;
    // The rates of each interval between adjacent snapshots kept, oldest
    // first (size() - 1 of them).
    std::vector<Rates> rates() const;

private:
    const LinkStats& at(std::size_t i) const;  // 0 = oldest kept

    std::vector<LinkStats> ring_;
    std::size_t next_ = 0;  // where the next snapshot goes
    std::size_t size_ = 0;
};

}  // namespace vlo

#endif
