#ifndef VLO_LOG_RECORD_READER_H
#define VLO_LOG_RECORD_READER_H

#include <string>
#include <vector>

#include "monitor/PlayHandler.h"
#include "monitor/PlaybackScheduler.h"

namespace vlo {

// A log of a recording read record by record as fast as the file reads,
// for tools that convert a recording rather than replay it: the replay's own
// reader (PlayHandler, with all its bounds: a regular file only, bounded
// lines, cut records not handed out, a tick that cannot belong to the run
// ends the file) under a scheduler of its own on which every tick has come,
// so no clock and no other log holds a read up.
//
// Opening a file that cannot be opened prints "open log file: <name>:
// <reason>" to standard error, as a replay does: callers that report the
// failure themselves look at the file first (LogFiles.h). A file that cannot
// be read on ends quietly: atEndOfFile() tells the two ends apart.
//
// Not locked: one thread at a time.
class LogRecordReader {
public:
    explicit LogRecordReader(const std::string& path);
    ~LogRecordReader();
    LogRecordReader(const LogRecordReader&) = delete;
    LogRecordReader& operator=(const LogRecordReader&) = delete;

    bool isOpen() const;

    // The comment of the next record ("recv()", "send()", or "" for none),
    // without taking it; false when no record follows (the end of the file,
    // or a record that cannot be read).
    bool peek(std::string& comment);

    // Takes the next record's header: its size field (negative for a record
    // without payload), or kNone when no record follows.
    static constexpr int kNone = -2147483647 - 1;
    int header();

    // Takes the payload of the record whose header was taken last: size bytes
    // (the header's size field) into out, replaced, or sought over when out is
    // null. A payload larger than capacity bytes is sought over and refused.
    // False when it cannot be read; the file is not read on then.
    bool payload(int size, std::vector<char>* out, int capacity);

    // Tick [ms] of the header taken last; -1 before the first.
    long lastTick() const;
    // No record follows because the file ended where the next one would
    // begin (PlayHandler::atEndOfFile()).
    bool atEndOfFile() const;

private:
    PlaybackScheduler scheduler_;
    PlayHandler play_;
    long last_tick_ = -1;
};

}  // namespace vlo

#endif
