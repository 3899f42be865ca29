#ifndef VLO_RECORD_HANDLER_H
#define VLO_RECORD_HANDLER_H

#include <memory>
#include <string>

#include "monitor/FileHandler.h"

namespace vlo {

// Writes records to a log file, created anew at construction.
//
// Header: tick [ms of ticks()], ",", size, and " # " comment when a comment
// is given, then LF. Payloads end with LF; numbers are plain decimal. Writes
// go through the stream's buffer, which LogFlusher empties twice a second: a
// killed program loses at most the last second; the file is complete once
// the handler is destroyed.
//
// The file is created as createLog() does (LogFiles.h): a previous file of
// that name is replaced, never written through, and a name that is a
// symbolic link or no regular file is refused. When the file cannot be
// created, "open log file: <name>: <reason>" goes to standard error once,
// what() keeps that text, and every write is dropped.
class RecordHandler : public FileHandler {
public:
    explicit RecordHandler(const std::string& file_name);
    ~RecordHandler() override;  // flushes and closes

    bool isOpen() const;
    // "open log file: <name>: <reason>" after a failed creation; empty
    // otherwise.
    const std::string& what() const;
    // "write log file: <name>: <reason>" once a write to the file has
    // failed (a full disk, a file past its size limit): the records from
    // then on are missing, so the recording is incomplete. Hands what the
    // stream holds to the system to find out (as LogFlusher would within
    // half a second). Empty while every write went through, and after a
    // failed creation (what() tells that). Any thread, until destruction.
    std::string writeFailure() const;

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
