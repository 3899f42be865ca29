#ifndef VLO_LINK_STATS_JSON_H
#define VLO_LINK_STATS_JSON_H

#include <string>

#include "scan/LinkStats.h"

namespace vlo {

// One link snapshot as one JSON object on one line (no line end), the form
// the capture tool's statistics and the files' diagnostics channel carry:
//
//   {"t":12.0,"bytes_in":..,"bytes_out":..,"replies":..,"scans":..,
//    "rejected":{"checksum":..,"echo":..,"status":..,"alphabet":..,"length":..},
//    "dropped":..,"latency_ms":{"p50":..,"p99":..,"max":..},
//    "longest_silence_ms":..}
//
// t: seconds since the run started. Latencies not measured yet are null.
// "sensor" follows "t" when the snapshot names its sensor.
std::string linkStatsJson(const LinkStats& stats, double t);

// The JSON schema (draft 2020-12) of those objects, for a file's schema
// record.
const std::string& linkStatsJsonSchema();

}  // namespace vlo

#endif
