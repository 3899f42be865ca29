#ifndef VLO_MCAP_LINK_STATS_H
#define VLO_MCAP_LINK_STATS_H

#include <cstddef>
#include <string>
#include <vector>

#include "mcap/ByteSource.h"
#include "mcap/FileByteSource.h"
#include "mcap/McapReader.h"
#include "mcap/McapStatus.h"
#include "scan/LinkStats.h"

namespace vlo {

// The link statistics of an MCAP file: every snapshot on its channels of
// link statistics (LinkStatsDecoder: "pyx.LinkStats" in JSON, or the link
// statuses of "diagnostic_msgs/msg/DiagnosticArray" in CDR), read whole at
// read() and kept decoded, in log time order, so that a player can show
// the counters as they were at any moment of the file.
//
// Memory: about 150 bytes per snapshot (one a second per sensor: 13 MB for
// a day of one sensor), and 24 bytes per message of the file while read()
// runs.
//
// Threads: one thread at a time per object.
class McapLinkStats {
public:
    McapLinkStats();
    ~McapLinkStats();
    McapLinkStats(const McapLinkStats&) = delete;
    McapLinkStats& operator=(const McapLinkStats&) = delete;

    // Reads the snapshots of path. False (status()) only when nothing could
    // be read: not an MCAP file, unreadable. A file without link statistics
    // reads as none; a file read in part (cut off, damaged) has those of the
    // part that is whole, and damage() says what was refused. progress may
    // be empty: it is called while the file's index is read, then before
    // each chunk that holds snapshots is unpacked (done: messages of the
    // file passed, of total); returning false from it ends the read early
    // (Ok, with the snapshots of the part read).
    //
    // Time: the index, then every chunk that holds a snapshot unpacked
    // whole: a live capture's file has one in each chunk, about a second
    // for an hour of 40 scans a second.
    bool read(const std::string& path, const McapReader::Progress& progress = {});
    // The same over any bytes (tests, fuzzing), within the reader's
    // options: source must outlive the call.
    bool read(ByteSource* source, const McapReader::Options& options = McapReader::Options(),
              const McapReader::Progress& progress = {});

    const McapStatus& status() const { return status_; }
    // What could not be read, once, with its reason: the part of the file
    // that is not whole, or the first message that did not decode. Empty
    // when all was read.
    const std::string& damage() const { return damage_; }

    // Every snapshot of every sensor, in log time order (file order among
    // equal times).
    const std::vector<LinkStats>& snapshots() const { return snapshots_; }
    // The snapshots that belong to the scans of the channel topic: those of
    // the sensor the topic names ("/pyx_1/scan": "pyx_1"); when no snapshot
    // names that sensor but all name the same one (a file of one sensor,
    // whose snapshots name none), all of them; else none.
    std::vector<LinkStats> forChannel(const std::string& topic) const;

private:
    FileByteSource file_;
    McapReader reader_;
    McapStatus status_;
    std::string damage_;
    std::vector<LinkStats> snapshots_;
};

}  // namespace vlo

#endif
