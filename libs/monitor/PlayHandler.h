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
    // PlaybackScheduler::object(). When the file cannot be opened,
    // "open log file: <name>: <reason>" goes to standard error.
    explicit PlayHandler(const std::string& file_name, PlaybackScheduler* scheduler = nullptr);
    // Ends a wait in progress (as abandon()) and closes the file. The owner
    // must make sure no thread is still inside a call.
    ~PlayHandler() override;

    bool isOpen() const;

    // Safe from any thread while another one reads: wakes a reader that
    // sleeps until its tick, and makes every later call fail quietly.
    void abandon();

    // The header of the next record is read ahead (at construction and after
    // each record), so that other threads can see how far the replay of this
    // file has come. None of these waits for a tick.
    void readAhead();
    // The comment and tick of the next record; false when no valid header
    // follows.
    bool nextComment(std::string& comment, long& tick);
    // The next record is read before calls of the same thread that came
    // first during recording: it still waits for its tick, but not for the
    // other logs, which that thread itself has yet to read.
    void takeNextOutOfOrder();
    // Tick of the record taken last; -1 before the first.
    long lastTick() const;
    // Safe from any thread: the tick of the record in progress, or of the
    // next one once it is read ahead; LONG_MAX when no record follows.
    long progressTick() const;
    bool isAbandoned() const;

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
