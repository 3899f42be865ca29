#ifndef VLO_SERIAL_DEVICE_H
#define VLO_SERIAL_DEVICE_H

#include <cstddef>
#include <memory>
#include <string>

#include "connections/OpenFault.h"

namespace vlo {

// The operating system's serial port beneath SerialCtrl: open, line settings,
// reads with SerialCtrl's timeout rules, bounded writes, close. One backend
// source file per platform implements it.
//
// The port is left as it was found: the settings it had when open() took it
// are put back by close() (and so by the destructor).
//
// Threads: one thread may read (read, readWaiting) while one other thread
// writes; open, close and setLine run alone. isGone() may be called from any
// thread.
class SerialDevice {
public:
    // How a read() begins. AskFirst asks the port how many bytes wait (one
    // query) and reads only when some do: for a reader that often finds
    // nothing. ReadFirst reads at once: for a reader whose bytes usually
    // wait already (the rest of a line), which saves the query.
    enum class ReadStart { AskFirst, ReadFirst };

    // What one read() stored.
    struct ReadResult {
        std::size_t got = 0;    // bytes into data, at most count
        std::size_t extra = 0;  // bytes beyond count into extra
    };

    SerialDevice();
    // Closes the port.
    ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Closes a port still open, then opens device (not null) for reading and
    // writing, exclusively: another holder of the port makes it fail, and
    // saves the port's settings. False when the port cannot be opened, with
    // the system's reason in *reason ("No such file or directory", "not a
    // terminal", "held by another program", ...; reason may be null) and its
    // kind in *fault (fault may be null; None after a successful open).
    bool open(const char* device, std::string* reason, OpenFault* fault = nullptr);

    // Puts back the settings saved by open(), then releases the port;
    // nothing when closed. A port that went away keeps whatever it has.
    void close();

    bool isOpen() const;

    // True once the open port was found gone (hang-up, device removed): it
    // delivers nothing more and takes no writes. Cleared by open() and close().
    bool isGone() const;

    // 8 data bits, no parity, one stop bit, at baudrate [bit/s] (> 0) as it
    // is; raw input and output. False when the settings were not applied.
    bool setLine(long baudrate);

    // Reads up to count (> 0) bytes into data. timeout [ms]: 0 takes only
    // what has arrived; negative waits until count bytes are there; positive
    // waits at most 10 ms per missing byte plus timeout in all, and at most
    // timeout between two arrivals. Bytes that arrived beyond count, up to
    // extra_size, go into extra in the same go. how: see ReadStart; the
    // result is the same either way.
    ReadResult read(char* data, std::size_t count, int timeout, char* extra, std::size_t extra_size,
                    ReadStart how = ReadStart::AskFirst);

    // Takes up to size bytes that wait at the port into data, without
    // waiting; returns how many.
    std::size_t readWaiting(char* data, std::size_t size);

    // Writes count bytes, waiting while the port takes no more (flow
    // control, a full queue), but at most timeout [ms] (> 0) in all. Returns
    // the count written: less when the time ran out (timedOut() then tells)
    // or the device failed (isGone()).
    std::size_t write(const char* data, std::size_t count, int timeout);

    // True when the last write() ended because its time ran out. Only for the
    // writing thread.
    bool timedOut() const;

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

}  // namespace vlo

#endif
