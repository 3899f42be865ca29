#ifndef VLO_RECORDED_SCAN_KIND_H
#define VLO_RECORDED_SCAN_KIND_H

#include <string>

namespace vlo {

// What kind of scans a recording asked its sensor for, read from the scan
// requests its connection log holds ("mConnection_0.log"), so that a replay
// makes the calls the recording made without being told: a recording made
// with intensity (the viewer's -i) asked with "ME", or "MD" with "FF" in
// place of the cluster count; one without, with "MD" or "GD".
//
// The first scan request decides. Only the start of the log is read (at most
// kRecordsRead records), and the log format is the recording's own: nothing
// is added to a recording for this, so recordings of every version tell it.
class RecordedScanKind {
public:
    enum Kind {
        Unknown,        // no log, no readable record, or no scan request early on
        Distances,      // "GD" or "MD" with a cluster count
        WithIntensity,  // "ME", or "MD" with "FF"
    };

    static constexpr int kRecordsRead = 4000;

    // path: a connection log. Never waits on the file: what is not a
    // regular file is Unknown; prints nothing.
    static Kind of(const std::string& path);
    // The kind a scan request asks for; Unknown for any other command.
    static Kind ofRequest(const std::string& command);
};

}  // namespace vlo

#endif
