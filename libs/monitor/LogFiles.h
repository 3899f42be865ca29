#ifndef VLO_LOG_FILES_H
#define VLO_LOG_FILES_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace vlo {

// Opening the files of a recording safely in a folder that others may write
// to. One backend per system (LogFiles_posix.cpp, LogFiles_win32.cpp).
//
// Both return a stdio stream in binary mode that the caller closes with
// fclose(), or null with reason set to why not: the system's text for the
// failed call (strerror), or one of this layer's own texts below. Neither
// ever waits: a FIFO or a device is refused without being read or written
// (on POSIX systems without even being opened).

// The log to replay: a regular file, or a link to one. A FIFO, a device, a
// socket, a directory or a link to one of them is refused without being
// opened ("not a regular file (a FIFO)", "(a device)", "(a socket)", "(a
// directory)"), so no file can keep the reader waiting for data or feed it
// without end.
std::FILE* openLogForReading(const std::string& name, std::string& reason);

// A new log to record into, created with permissions 0666 less the umask. A
// name that is a symbolic link (dangling or not) is refused ("is a symbolic
// link; a recording never writes through one"), as is anything else that is
// not a regular file. An existing regular file is replaced by a new one: it
// is unlinked, and the new file is created exclusively, so whatever else
// shares its data (a hard link) keeps that data, and a link put in its place
// meanwhile makes the creation fail instead of being followed.
std::FILE* createLog(const std::string& name, std::string& reason);

// When the file open as file (not null) was last written, into ns
// [nanoseconds since the Unix epoch, 1970-01-01 00:00:00 UTC]. False, with
// the system's text in reason, when the system does not tell.
bool modificationTime(std::FILE* file, std::int64_t& ns, std::string& reason);

}  // namespace vlo

#endif
