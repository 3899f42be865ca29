#ifndef VLO_LINK_STATS_H
#define VLO_LINK_STATS_H

#include <cstdint>
#include <string>

namespace vlo {

// What one sensor's link carried and lost: counters since the source
// started (never reset while it runs), and a few measured times. A
// snapshot, copied out of the source; every field is 0 where the source has
// no such thing (a file has no bytes out).
struct LinkStats {
    std::string sensor_id;          // as Scan::sensor_id
    std::int64_t host_time_ns = 0;  // when the snapshot was taken [ns since the Unix epoch]

    std::uint64_t bytes_in = 0;   // from the sensor
    std::uint64_t bytes_out = 0;  // to the sensor
    std::uint64_t replies = 0;    // replies read, rejected ones included
    std::uint64_t scans = 0;      // good scans that reached the source's sinks

    // Replies rejected, each under the first fault found in it.
    struct Rejected {
        std::uint64_t checksum = 0;  // a line's checksum was wrong
        std::uint64_t echo = 0;      // the echo was garbled or not the running request's
        std::uint64_t status = 0;    // a refusal, or a status that is no status
        std::uint64_t alphabet = 0;  // a character outside the value encoding
        std::uint64_t length = 0;    // too few or too many values, or no end
        std::uint64_t total() const { return checksum + echo + status + alphabet + length; }
    } rejected;

    std::uint64_t dropped = 0;       // good scans dropped because a reader fell behind
    std::uint64_t probes = 0;        // line speeds tried while bringing the link up
    std::uint64_t rate_changes = 0;  // line speed changes that took effect

    // From a request to the first byte and to the whole reply [ms] over the
    // run so far; negative when nothing was measured.
    double first_byte_ms_p50 = -1;
    double reply_ms_p50 = -1;
    double reply_ms_p99 = -1;
    double reply_ms_max = -1;
    // The longest time the line was silent while a reply was awaited [ms].
    std::int64_t longest_silence_ms = 0;
};

}  // namespace vlo

#endif
