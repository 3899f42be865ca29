#ifndef VLO_SCAN_ARCHIVE_H
#define VLO_SCAN_ARCHIVE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scan/Scan.h"

namespace vlo {

// Scans kept somewhere (a file, a spool), listed by time and read one at a
// time on request: what a ScanPlayer plays.
//
// Threads: scan() from one thread at a time; the others read what is fixed
// once the archive is filled, so any thread may call them then.
class ScanArchive {
public:
    virtual ~ScanArchive();

    virtual std::size_t size() const = 0;
    // The host time of scan i [ns since the Unix epoch]; i < size(); never
    // less than that of scan i - 1.
    virtual std::int64_t timeNs(std::size_t i) const = 0;
    // The last scan at or before time_ns; 0 when time_ns is before the
    // first (and when the archive is empty).
    virtual std::size_t indexAt(std::int64_t time_ns) const;
    // Scan i (< size()); null when it cannot be read, with *error saying why
    // (error may be null).
    virtual ScanPtr scan(std::size_t i, std::string* error) = 0;
    // The sensor_id of every sensor with scans in it.
    virtual std::vector<std::string> sensorIds() const = 0;
    // Which sensor scan i (< size()) is of: its place in sensorIds(). The
    // default, 0, suits an archive of one sensor.
    virtual std::size_t sensorOf(std::size_t i) const;
};

}  // namespace vlo

#endif
