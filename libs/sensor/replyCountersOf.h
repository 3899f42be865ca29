#ifndef VLO_REPLY_COUNTERS_OF_H
#define VLO_REPLY_COUNTERS_OF_H

#include "scan/LinkStats.h"
#include "sensor/ReplyCounters.h"

namespace vlo {

// The replies of a link snapshot as the controller counts them: dropped is
// the controller's own drops (a sink that drops adds its own count).
ReplyCounters replyCountersOf(const LinkStats& stats);

}  // namespace vlo

#endif
