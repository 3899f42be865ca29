#ifndef VLO_MONITOR_DATA_HANDLER_H
#define VLO_MONITOR_DATA_HANDLER_H

#include <memory>
#include <string>

#include "monitor/MonitorMode.h"

namespace vlo {

class PlaybackScheduler;

// Records the values that pass through a monitored object, or replays them.
//
// One handler owns one log file. In RecordMode every fetch writes the value
// the caller gives, stamped with ticks(); in PlayMode it waits until the
// recorded tick has come again and overwrites the caller's variable with the
// recorded value. In the other modes there is no file and every fetch
// returns -1. Records are taken strictly in file order.
//
// Each fetch returns -1 when no valid record is available (and then leaves
// the caller's variable as it was), otherwise the value described below.
//
// Concurrency: every fetch holds the handler's lock from its header to the
// end of its payload, so each record is written, or read, whole even when
// two threads share the handler; in PlayMode that includes the wait for the
// record's tick, so records are taken in file order. A bytes fetch with a
// comment ("send()", "recv()") whose next record carries the other comment
// first lets the other thread take that record (see waitUntilNextIsOurs in
// the source). abandon(), lastTick() and waitForEarlierRecords() may be
// called from any thread at any time.
class MonitorDataHandler {
public:
    // RecordMode creates file_name anew (replacing a previous file, never
    // writing through a link: RecordHandler.h), PlayMode opens it for
    // reading (a regular file only: PlayHandler.h); a failed open prints
    // "open log file: <name>: <reason>" to standard error, what() keeps that
    // text, and the handler stays, writing nothing or failing every read.
    // scheduler (PlayMode; not owned, must outlive the handler): null means
    // PlaybackScheduler::object(), which is then created.
    MonitorDataHandler(const std::string& file_name, MonitorMode mode,
                       PlaybackScheduler* scheduler = nullptr);
    // Closes (and so completes) the file. In PlayMode a reader still asleep
    // is woken first, but the owner must not destroy a handler that a thread
    // is still using: call abandon() and let that thread return first.
    ~MonitorDataHandler();
    MonitorDataHandler(const MonitorDataHandler&) = delete;
    MonitorDataHandler& operator=(const MonitorDataHandler&) = delete;

    MonitorMode mode() const;
    const std::string& fileName() const;
    // A file is open under the handler (RecordMode or PlayMode, open worked).
    bool isOpen() const;
    // "open log file: <name>: <reason>" when the open failed; "" otherwise.
    const char* what() const;
    // RecordMode: RecordHandler::writeFailure(), "write log file: <name>:
    // <reason>" once a write failed; empty otherwise and in the other
    // modes. Any thread.
    std::string writeFailure() const;

    // PlayMode: the tick of the record read last; -1 before the first and in
    // the other modes.
    long lastTick() const;

    // PlayMode: the log ended cleanly after the record read last, so no
    // record follows (see PlayHandler::reachedEnd()). False in the other
    // modes. Any thread.
    bool reachedEnd() const;

    // PlayMode: some log of the run ended before the run did, so the replay
    // is at the recording's end (PlaybackScheduler::noteCut()). False in the
    // other modes. Any thread.
    bool runWasCut() const;

    // PlayMode: the tick of the next record once it has been read ahead
    // (waitForNextRecord() does that), else of the record read last;
    // LONG_MAX when no record follows. -1 in the other modes. Any thread.
    long nextTick() const;

    // PlayMode: the replay of this log was abandoned (abandon(), or the
    // scheduler's terminate()). False in the other modes. Any thread.
    bool isAbandoned() const;

    // PlayMode, from a thread other than this log's reader: returns once the
    // reader has come to the records after tick (every record up to tick has
    // been started), the log has ended or was abandoned, the replay has left
    // the recording (a mismatch in any of its logs), or msec [ms] have
    // passed. A reader that kept a caller waiting for all of msec is not
    // waited for again until it moves on: it has stopped asking. A thread released at its own tick
    // uses it so that it does not overtake a reader of this log that is still working through
    // records due before that tick. No effect in the other modes.
    void waitForEarlierRecords(long tick, int msec);

    // PlayMode: ends a wait in progress and makes every later fetch return
    // -1 quietly. No effect in the other modes.
    void abandon();

    // PlayMode: sleeps until the next record may be taken (its tick has come
    // and the other logs of the replay have come to it) without taking it,
    // so that the fetch that follows returns at once. For a caller that must
    // not hold some lock of its own while it waits but must take the record
    // under it. Returns at once when no valid record follows, and at
    // abandon() or the scheduler's terminate(). No effect in the other
    // modes.
    void waitForNextRecord();

    // Bytes received: RecordMode writes size bytes of data (a negative size
    // writes a header without payload and returns -1). PlayMode stores the
    // recorded bytes into data, which holds size bytes; a record longer than
    // that is refused as a mismatch and nothing is written into data.
    // Returns the byte count. comment may be null.
    int fetch(char* data, int size, const char* comment = nullptr);
    // Bytes sent: as above, except that PlayMode skips the recorded bytes and
    // never writes through data.
    int fetch(const char* data, int size, const char* comment = nullptr);

    int fetch(bool& value, const char* comment = nullptr);  // 0 or 1
    int fetch(int& value, const char* comment = nullptr);
    int fetch(short& value, const char* comment = nullptr);
    int fetch(unsigned int& value, const char* comment = nullptr);
    int fetch(long& value, const char* comment = nullptr);
    // Returns the text's length. A text holding LF replays only up to it.
    int fetch(std::string& value, const char* comment = nullptr);

    // As fetch(int&), for a value that the caller reads back before calls
    // that it made first during recording. In PlayMode the record waits for
    // its tick but not for the other logs of the replay (which would wait
    // for this very thread). The same as fetch(int&) in RecordMode.
    int fetchOutOfOrder(int& value);

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

}  // namespace vlo

#endif
