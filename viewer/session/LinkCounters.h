#ifndef PYX_VIEWER_LINK_COUNTERS_H
#define PYX_VIEWER_LINK_COUNTERS_H

#include <cstdint>

#include "scan/LinkStats.h"
#include "sensor/ReplyCounters.h"

// The replies of a link snapshot as the status line counts them; dropped
// counts the controller's drops only (a sink adds its own).
inline vlo::ReplyCounters replyCountersOf(const vlo::LinkStats& stats) {
    vlo::ReplyCounters c;
    c.received = static_cast<std::int64_t>(stats.replies);
    c.checksum = static_cast<std::int64_t>(stats.rejected.checksum);
    c.echo = static_cast<std::int64_t>(stats.rejected.echo);
    c.status = static_cast<std::int64_t>(stats.rejected.status);
    c.alphabet = static_cast<std::int64_t>(stats.rejected.alphabet);
    c.length = static_cast<std::int64_t>(stats.rejected.length);
    c.dropped = static_cast<std::int64_t>(stats.dropped);
    return c;
}

#endif
