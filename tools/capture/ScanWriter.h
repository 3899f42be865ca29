#ifndef PYX_SCAN_WRITER_H
#define PYX_SCAN_WRITER_H

#include <cstdio>
#include <string>
#include <vector>

namespace pyxcapture {

// Writes scans as CSV (one line per step) or JSON lines (one object per
// scan) and pushes each scan out at once, so that a reader sees it while the
// capture goes on.
class ScanWriter {
public:
    // with_sensor: every line starts with the sensor's name (several
    // sensors): CSV "sensor,scan,...", JSON lines {"sensor":"pyx_1",...}.
    ScanWriter(std::FILE* out, bool json_lines, bool with_sensor = false);

    // The CSV header; nothing for JSON lines.
    bool begin();

    // ranges and intensity are indexed by step; steps first to last (and no
    // further than ranges goes) are written: a last cluster may run past the
    // requested range. intensity: null for a scan without (CSV leaves the
    // column empty, JSON lines has no "intensities"); a step beyond its end
    // reads 0.
    // False when the output failed (errno tells why: EPIPE for a reader that
    // went away).
    // sensor: the name written with_sensor, else ignored.
    bool write(long scan, long timestamp, int first, int last, const std::vector<long>& ranges,
               const std::vector<long>* intensity, const std::string& sensor = std::string());

private:
    std::FILE* out_;
    bool json_lines_;
    bool with_sensor_;
};

}  // namespace pyxcapture

#endif
