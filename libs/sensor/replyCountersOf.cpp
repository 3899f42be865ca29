/*
 * Flattens one link snapshot's reply total, rejections by fault and drops into signed 64-bit
 * counters.
 */
#include "sensor/replyCountersOf.h"

#include <cstdint>

namespace vlo {

ReplyCounters replyCountersOf(const LinkStats& stats) {
    ReplyCounters c;
    // Taken as it stands: the rejections copied below are not subtracted from it.
    c.received = static_cast<std::int64_t>(stats.replies);
    c.checksum = static_cast<std::int64_t>(stats.rejected.checksum);
    c.echo = static_cast<std::int64_t>(stats.rejected.echo);
    c.status = static_cast<std::int64_t>(stats.rejected.status);
    c.alphabet = static_cast<std::int64_t>(stats.rejected.alphabet);
    c.length = static_cast<std::int64_t>(stats.rejected.length);
    c.dropped = static_cast<std::int64_t>(stats.dropped);
    return c;
}

}  // namespace vlo
