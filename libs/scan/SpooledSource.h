#ifndef VLO_SPOOLED_SOURCE_H
#define VLO_SPOOLED_SOURCE_H

#include "scan/ScanPlayer.h"
#include "scan/ScanSpool.h"

namespace vlo {

// A source that can only run from its start to its end, made seekable:
// open() runs it to its end into a ScanSpool (a recording of `pyxviewer -r`
// decoded as fast as it reads, for example), then the spool plays as a
// ScanPlayer: pace, pause, seek, step, loop, the timeline's figures.
//
// The inner source must end by itself (onEnd) and must not wait for the
// recorded times. Its failure after some scans is kept in damage() (they
// play); before any, it is this source's failure().
//
// Threads: as ScanPlayer's. inner is not owned; it is started and stopped
// by open() and not used after it.
class SpooledSource : public ScanPlayer {
public:
    SpooledSource(ScanSource& inner, const Options& options);
    ~SpooledSource() override;

    // Runs the inner source to its end. False (failure()) when it gave no
    // scan at all or could not start.
    bool open();
    // Why the inner source ended before its end, or the spool could not
    // keep its scans, or the first scan that could not be read back; empty
    // otherwise.
    std::string damage() const;

private:
    ScanSource& inner_;
    ScanSpool spool_;
    std::string open_damage_;
};

}  // namespace vlo

#endif
