#ifndef VLO_REPLY_COUNTERS_H
#define VLO_REPLY_COUNTERS_H

#include <cstdint>

namespace vlo {

// What a controller received from its sensor's scan requests, and what it
// lost: a snapshot, counted from the last connect.
//
// A reply counts once it was read: a scan, an acknowledgement of a stream
// request, the answer to a stop, a refusal, or a damaged reply. A rejected
// reply is counted under the first fault found in it; it never became a scan.
struct ReplyCounters {
    std::int64_t received = 0;  // replies read, rejected ones included
    std::int64_t checksum = 0;  // rejected: a line's checksum was wrong
    std::int64_t echo = 0;      // rejected: the echo was garbled or not the running request's
    std::int64_t status = 0;    // rejected: a refusal, or a status that is no status
    std::int64_t alphabet = 0;  // rejected: a character outside the value encoding
    std::int64_t length = 0;    // rejected: too few or too many values, or no end
    std::int64_t dropped = 0;   // good scans dropped because the reader fell behind

    std::int64_t rejected() const { return checksum + echo + status + alphabet + length; }
};

}  // namespace vlo

#endif
