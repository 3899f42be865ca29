#ifndef VLO_FILE_HANDLER_H
#define VLO_FILE_HANDLER_H

#include <string>

namespace vlo {

// One log file seen as a sequence of records: a header line, then a payload.
//
// RecordHandler writes the caller's values; PlayHandler reads the recorded
// ones back into the caller's variables. Every call returns -1 (or another
// negative number) when no valid record is available. Not locked: one thread
// at a time (MonitorDataHandler serialises its users).
class FileHandler {
public:
    virtual ~FileHandler() = default;

    // The header line. size is the record's size field; comment may be null.
    // Returns the size field (the recorded one when replaying); negative
    // when there is no valid header.
    virtual int fetchHeader(int size, const char* comment) = 0;

    // A bytes payload of size bytes (size from fetchHeader). Recording writes
    // size bytes from source. Replaying stores them into destination, which
    // holds capacity bytes, or skips them when destination is null; a record
    // larger than capacity is refused (skipped, -1), never written past it.
    virtual int fetchBytes(const char* source, char* destination, int size, int capacity) = 0;

    // Payloads of the other kinds; each returns the value (the text's length
    // for text, 0 or 1 for bool).
    virtual int fetchText(std::string& value) = 0;
    virtual int fetchBool(bool& value) = 0;
    virtual int fetchInt(int& value) = 0;
    virtual int fetchUnsigned(unsigned int& value) = 0;
    virtual int fetchShort(short& value) = 0;
    virtual int fetchLong(long& value) = 0;
};

}  // namespace vlo

#endif
