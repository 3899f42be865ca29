#ifndef VLO_RECORDED_SYNCS_H
#define VLO_RECORDED_SYNCS_H

#include <string>
#include <vector>

namespace vlo {

// The time-stamp synchronisations of a recorded run, read from its
// controller log ("mPyxCtrl_N.log", written by mPyxCtrl in RecordMode):
// for each syncTimestamp() of the run, in order, the host ticks it was given
// and the round-trip delay it used. With the sensor's own answer to "TM1"
// (in the connection log) they put the recorded scans on the recording
// host's clock, as a replay of the run does.
//
// The controller log holds, per synchronisation, two whole numbers (the host
// ticks, 0 to INT_MAX, then the delay, an int), and per capture call one bool
// record, always "0".
// A record with any other payload starts a synchronisation. (A host tick of
// exactly 0, a synchronisation in the recording process's first millisecond,
// would read as a capture call.)
//
// The log is read with the replay's reader (LogRecordReader), without
// waiting for its ticks.
class RecordedSyncs {
public:
    struct Sync {
        long host_ticks = 0;  // [ms since the recording process started]
        int delay_ms = 0;     // the round trip of "TM1" as the run used it
    };

    // Reads path. False when it cannot be opened ("open log file: <name>:
    // <reason>") or a synchronisation in it is not two whole numbers ("<name>:
    // no time-stamp synchronisation at tick T"); the synchronisations before
    // that place are kept.
    bool read(const std::string& path);

    const std::vector<Sync>& syncs() const { return syncs_; }
    const std::string& what() const { return what_; }

private:
    std::vector<Sync> syncs_;
    std::string what_;
};

}  // namespace vlo

#endif
