#ifndef VLO_LINK_STATS_DECODER_H
#define VLO_LINK_STATS_DECODER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scan/LinkStats.h"

namespace vlo {

// Which link statistics a channel carries, from its schema and encoding,
// and their decoding into LinkStats snapshots: "pyx.LinkStats" objects in
// "json" (linkStatsJson()), and "diagnostic_msgs/msg/DiagnosticArray" in
// "cdr", whose link statuses (DiagnosticArrayMessage::ofLinkStats()) each
// give one snapshot; other statuses in the array are passed over.
//
// A snapshot's sensor_id: the object's "sensor" or the status's
// hardware_id (empty for a file of one sensor); host_time_ns: the message's
// log time. Probes and line-speed changes are not in the files (0).
//
// Any input is safe; a message that is no link snapshot is refused with a
// reason. Threads: a value; decode() keeps no state.
class LinkStatsDecoder {
public:
    enum Kind { None, Json, Ros2Cdr };

    LinkStatsDecoder() = default;
    explicit LinkStatsDecoder(Kind kind) : kind_(kind) {}

    // The kind of a channel's messages; None for anything else.
    static Kind kindOf(const std::string& schema_name, const std::string& message_encoding);

    Kind kind() const { return kind_; }
    // Appends the message's snapshots to out (a DiagnosticArray without a
    // link status appends none and is no failure). log_time_ns: the
    // message's [ns since the Unix epoch]. False with *error (may be null),
    // also for None; out is then as it was.
    bool decode(const char* data, std::size_t size, std::uint64_t log_time_ns,
                std::vector<LinkStats>& out, std::string* error) const;

private:
    Kind kind_ = None;
};

}  // namespace vlo

#endif
