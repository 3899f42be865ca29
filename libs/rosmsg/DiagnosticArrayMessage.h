#ifndef VLO_DIAGNOSTIC_ARRAY_MESSAGE_H
#define VLO_DIAGNOSTIC_ARRAY_MESSAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "scan/LinkStats.h"

namespace vlo {

// One diagnostic_msgs/msg/DiagnosticArray, field for field as ROS 2 defines
// it (its header, and one DiagnosticStatus per component, each with
// key/value strings), and its CDR form. A value; copy it freely.
struct DiagnosticArrayMessage {
    std::int32_t stamp_sec = 0;       // header.stamp [s since the Unix epoch]
    std::uint32_t stamp_nanosec = 0;  // 0 .. 999999999
    std::string frame_id;             // header.frame_id

    struct Status {
        enum Level : std::uint8_t { Ok = 0, Warn = 1, Error = 2, Stale = 3 };
        std::uint8_t level = Ok;
        std::string name;
        std::string message;
        std::string hardware_id;
        std::vector<std::pair<std::string, std::string>> values;  // key, value
    };
    std::vector<Status> status;

    // "diagnostic_msgs/msg/DiagnosticArray", the name in bags and schemas.
    static const char* const RosTypeName;
    // The definition in the "ros2msg" form of ROS 2 bags, with the types it
    // uses after it (DiagnosticStatus, KeyValue, std_msgs/Header,
    // builtin_interfaces/Time).
    static const std::string& definition();

    // Little-endian CDR (encapsulation 00 01 00 00). Replaces out.
    void encode(std::string& out) const;
    // CDR in either byte order into out (replaced). False with *why (may
    // be null) for bytes that are no DiagnosticArray; any input is safe.
    static bool decode(const void* data, std::size_t size, DiagnosticArrayMessage& out,
                       std::string* why);

    // A link snapshot as one status named "<name>: link" (name: the sensor,
    // or "pyx" when it has none), hardware_id the sensor, level Warn when
    // replies were rejected or scans dropped, and one key/value pair per
    // counter (the keys of linkStatsJson(), nested ones joined by '.':
    // "rejected.checksum", "latency_ms.p50"; latencies not measured yet are
    // empty). t: seconds since the run started. The stamp is the snapshot's
    // host time.
    static DiagnosticArrayMessage ofLinkStats(const LinkStats& stats, double t,
                                              const std::string& frame_id);
    // The reverse, for a status ofLinkStats() made: false for any other
    // status (its name does not end in ": link", or it has no "replies").
    // out gets the counters, sensor_id the hardware_id, host_time_ns the
    // message's stamp; probes and line-speed changes are not carried (0);
    // a value that is no number counts as not measured (latencies) or 0.
    bool linkStatsOf(const Status& status, LinkStats& out) const;
};

}  // namespace vlo

#endif
