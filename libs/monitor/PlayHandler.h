#ifndef VLO_PLAY_HANDLER_H
#define VLO_PLAY_HANDLER_H

#include <memory>
#include <string>

#include "monitor/FileHandler.h"

namespace vlo {

class PlaybackScheduler;

// Reads the records of a log file back, each not before its tick.
//
// fetchHeader() reads the next header line; when its tick lies in the future
// the calling thread sleeps until the scheduler releases it at that tick. A
// header that is not two comma-separated fields (after cutting a comment
// from "#" on) is a mismatch: "mismatch log: <file name>" goes to standard
// error for the first one of the file only, and the call returns -1. End of
// file and unreadable payloads count as mismatches too.
//
// No file can hold a reader: only a regular file is opened (see LogFiles.h);
// a header line longer than 256 bytes, a text longer than 64 KiB and a number
// longer than 64 characters end the read at that limit; skipped payloads are
// sought over, not read. A record that is cut short (no LF after its header
// or its payload: a recording that was killed mid-write) is not handed out.
//
// A tick that cannot be ends the replay of the file: one that is not a plain
// decimal number (negative, not a number), or that lies more than 60 s beyond
// the latest record that any log of the run has handed out (more than an hour
// after the start for the run's first record). No gap between two calls of a
// real run comes near that, and such a tick would otherwise put a reader to
// sleep for up to 24 days. It is a mismatch, and every later read of the
// file fails quietly. The same holds for over-long lines and cut records.
//
// With the environment variable PYX_REPLAY_TIMING set, the handler reports
// at its destruction how late its records were handed out, on standard error:
// "replay timing <file>: N records, late median A, p99 B, max C ms".
//
// Once the replay is abandoned (the scheduler was terminated while a record
// was still ahead, or abandon() was called) every later call returns -1
// without reading and without a message.
class PlayHandler : public FileHandler {
public:
    // scheduler: not owned, must outlive the handler; null means
    // PlaybackScheduler::object(). When the file cannot be opened (or is no
    // regular file), "open log file: <name>: <reason>" goes to standard error
    // and what() keeps that text.
    // quiet: no "mismatch log" line, for a caller that reports the end of
    // the file in its own words (the open's failure is still printed).
    explicit PlayHandler(const std::string& file_name, PlaybackScheduler* scheduler = nullptr,
                         bool quiet = false);
    // Ends a wait in progress (as abandon()) and closes the file. The owner
    // must make sure no thread is still inside a call.
    ~PlayHandler() override;

    bool isOpen() const;
    // "open log file: <name>: <reason>" after a failed open; empty otherwise.
    const std::string& what() const;

    // Safe from any thread while another one reads: wakes a reader that
    // sleeps until its tick, and makes every later call fail quietly.
    void abandon();

    // The header of the next record is read ahead (at construction and after
    // each record), so that other threads can see how far the replay of this
    // file has come. None of these waits for a tick.
    void readAhead();
    // The comment and tick of the next record; false when no valid header
    // follows, or one whose tick cannot be (it will be refused).
    bool nextComment(std::string& comment, long& tick);
    // The next record is read before calls of the same thread that came
    // first during recording: it still waits for its tick, but not for the
    // other logs, which that thread itself has yet to read.
    void takeNextOutOfOrder();
    // Sleeps until the next record may be taken (its tick has come and the
    // other logs have come to it), without taking it: the next fetchHeader()
    // then returns at once. Returns at once when no valid record follows or
    // the replay is abandoned.
    void waitForNext();
    // The scheduler's time [ms].
    long now() const;
    // Tick of the record taken last; -1 before the first.
    long lastTick() const;
    // Safe from any thread: the tick of the record in progress, or of the
    // next one once it is read ahead; LONG_MAX when no record follows.
    long progressTick() const;
    // Safe from any thread: the file ended right after the last record taken
    // (a recording that was closed, not cut or damaged), so no record
    // follows. False while one may follow, and for a file that ends in a
    // damaged or cut record (its read is a mismatch).
    bool reachedEnd() const;
    bool isAbandoned() const;
    // The file ended where the next record would begin: every record up to
    // there was whole. False while records follow, and when the read ended
    // at a record that was cut off, too long or not a record.
    bool atEndOfFile() const;
    // Some log of the run had a mismatch (PlaybackScheduler::leaveRecording()).
    bool hasLeftRecording() const;
    // Some log of the run ended before the run did (PlaybackScheduler::noteCut()).
    bool wasCut() const;

    int fetchHeader(int size, const char* comment) override;
    int fetchBytes(const char* source, char* destination, int size, int capacity) override;
    int fetchText(std::string& value) override;
    int fetchBool(bool& value) override;
    int fetchInt(int& value) override;
    int fetchUnsigned(unsigned int& value) override;
    int fetchShort(short& value) override;
    int fetchLong(long& value) override;

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

}  // namespace vlo

#endif
