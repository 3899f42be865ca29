/*
 * Maps the controller's reply counters onto a LinkStats and answers no to both replay questions by
 * default. linkStats() does not set sensor_id, host_time_ns or scans; CaptureLoop fills them in
 * before it publishes the snapshot.
 */
#include "sensor/CaptureControl.h"

namespace vlo {

CaptureControl::~CaptureControl() = default;

LinkStats CaptureControl::linkStats() const {
    const ReplyCounters c = replyCounters();
    LinkStats s;
    s.replies = static_cast<std::uint64_t>(c.received);
    s.rejected.checksum = static_cast<std::uint64_t>(c.checksum);
    s.rejected.echo = static_cast<std::uint64_t>(c.echo);
    s.rejected.status = static_cast<std::uint64_t>(c.status);
    s.rejected.alphabet = static_cast<std::uint64_t>(c.alphabet);
    s.rejected.length = static_cast<std::uint64_t>(c.length);
    s.dropped = static_cast<std::uint64_t>(c.dropped);
    return s;
}

bool CaptureControl::replays() const {
    return false;
}

bool CaptureControl::replayEnded() const {
    return false;
}

}  // namespace vlo
