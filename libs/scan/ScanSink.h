#ifndef VLO_SCAN_SINK_H
#define VLO_SCAN_SINK_H

#include <cstdint>
#include <string>

#include "scan/LinkStats.h"
#include "scan/Scan.h"
#include "scan/ScanFailure.h"

namespace vlo {

// Where a source's scans go: a window, a file, a server, a topic.
//
// Every call comes on the source's delivery thread, one at a time: calls
// into one sink never overlap, so a sink needs no lock for what only these
// calls touch. Each call must return promptly: a sink never waits on I/O
// of its own or on another thread. A sink that cannot keep up queues
// boundedly (ScanQueue), drops the oldest and counts what it dropped, so a
// slow sink never holds up its source or the other sinks.
//
// A sink must not add or remove sinks of its source from inside a call.
class ScanSink {
public:
    virtual ~ScanSink();

    // One scan. The pointer is never null; the scan never changes, and the
    // sink may keep it as long as it likes.
    virtual void onScan(const ScanPtr& scan) = 0;

    // A snapshot of a sensor's link counters: about once a second while the
    // source runs, and once at its end. Ignored unless overridden.
    virtual void onLinkStats(const LinkStats& stats);

    // The scans of sensor_id that follow do not continue the ones before
    // (a seek, a loop, a restarted stream): persistence and statistics
    // start afresh. Ignored unless overridden.
    virtual void onDiscontinuity(const std::string& sensor_id);

    // The source's run ended: failure.reason is None when it ran to its end
    // or was stopped. The last call of a run. Ignored unless overridden.
    virtual void onEnd(const ScanFailure& failure);

    // Scans this sink dropped because it fell behind. Any thread.
    virtual std::uint64_t droppedScans() const;
};

}  // namespace vlo

#endif
