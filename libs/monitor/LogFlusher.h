#ifndef VLO_LOG_FLUSHER_H
#define VLO_LOG_FLUSHER_H

#include <cstdio>

namespace vlo {

// Hands what the open logs of a recording hold in their stream buffers to
// the system every kPeriodMsec, so that a killed program or a crash loses at
// most the last second of a recording, without a system call per record.
// (A power cut also loses what the system has not yet written to the disk.)
//
// A thread of its own, started with the first log and running until the
// process ends. add() and remove() may be called from any thread,
// concurrently; a stream is never flushed after remove() has returned.
// Streams of the C library lock themselves, so a flush may run while
// another thread writes to the stream.
class LogFlusher {
public:
    static constexpr int kPeriodMsec = 500;

    // file: an open stream; not null.
    static void add(std::FILE* file);
    // Before the stream is closed.
    static void remove(std::FILE* file);
    // The errno of the first flush of file that failed here (the stream's
    // error indicator keeps no reason); 0 when none did or file is not added.
    static int failureOf(std::FILE* file);
};

}  // namespace vlo

#endif
