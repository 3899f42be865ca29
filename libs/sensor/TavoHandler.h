#ifndef VLO_TAVO_HANDLER_H
#define VLO_TAVO_HANDLER_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "sensor/CaptureMode.h"

namespace vlo {

class Connection;
struct SensorParameter;

// The TAVO 2.0 protocol handler: command/reply exchange, link setup and the
// decoding of scan replies, over a borrowed Connection.
//
// Wire format of a reply (lines end with LF, commands with CR): the echo of
// the command, a status line (two characters and a checksum character; a
// TAVO 1.1 sensor sends one character and no checksum), zero or more data
// lines each ending with a checksum character, and an empty line.
//
// Failures are reported by results plus the text of what(); a success never
// clears an earlier text. Nothing throws.
//
// Concurrency: the handler does no locking. One thread at a time runs its
// operations, with one exception: while a scan stream is being read by
// receiveCaptureData() on one thread, another thread may call
// laserOn(false, ...), which then only writes "QT\r" (the connection allows a
// send() beside a receive()). laserState() and isStreaming() may be read from
// any thread.
class TavoHandler {
public:
    // The laser as last seen by the handler.
    enum LaserState {
        LaserUndetermined = 0,
        LaserOn = 1,
        LaserOff = 2,
    };

    TavoHandler();
    ~TavoHandler();
    TavoHandler(const TavoHandler&) = delete;
    TavoHandler& operator=(const TavoHandler&) = delete;

    // Text of the last failure; "no error." before the first one.
    const char* what() const;

    // The connection to use; may be null. Borrowed: never deleted here.
    void setConnection(Connection* con);
    Connection* connection() const;

    // Straight through to the connection. Without one: -1 and
    // "no connection.". receive() timeout [ms]: negative waits without
    // limit, 0 takes only what has arrived.
    int send(const char* data, std::size_t count);
    int receive(char* data, std::size_t count, int timeout);

    // Sends send_command (NUL-terminated, ending with CR) and reads its
    // reply. The reply status goes to *status (status may be null):
    //    >= 0      the two status characters as a hexadecimal number
    //    0 .. -15  a one-character (TAVO 1.1) status, as a hex digit, negated
    //    -1        no connection, no echo or status line in time, or a
    //              status line of another length
    //    -2        the echo did not match (the rest of the reply is unread)
    //    -3        the connection wrote fewer bytes than the command has
    //    -4        the status line's checksum is wrong (the rest is unread)
    // expected: accepted statuses as signed bytes, ended by the byte 0xFF;
    // an empty list (0xFF first) or a null pointer accepts nothing. lines,
    // when not null, gets every non-empty data line appended as received
    // (checksum character included); it is not emptied first.
    // True when the status is one of the expected values.
    bool command(int* status, const char* send_command, const char* expected,
                 std::vector<std::string>* lines);

    // on: "BM"; off: "QT". Sends nothing when the laser is already in that
    // state and force is false. While a stream runs, laserOn(false, ...)
    // only writes "QT\r" and returns true at once; receiveCaptureData()
    // meets the echo in the stream and records the stop.
    bool laserOn(bool on, bool force);

    // on: "TM0" (enter time-stamp mode); off: "TM2" (leave it).
    bool setTimestampMode(bool on);

    // "TM1": the sensor's clock [ms]. value is written on success only.
    bool sensorTimestamp(long& value);

    // "VV": appends the reply's lines (as received) to lines.
    bool versionLines(std::vector<std::string>& lines);

    // Opens the connection on device and brings the link up at baudrate
    // [bit/s]: probes 115200, 19200, 38400 (the requested one of these
    // first), switches a TAVO 1.1 sensor to 2.0, leaves time-stamp mode, and
    // moves the sensor to baudrate with "SS" when it answers at another
    // rate (19200, 38400, 57600 and 115200 only). A probe that meets other
    // bytes than its echo (a stream still running) waits for the line to go
    // quiet, at most 5 s, and probes once more. A silent sensor costs about
    // 1 s per rate. On failure the port stays open at the last rate set.
    bool connect(const char* device, long baudrate);

    // "PP": fills parameter from the eight reply lines. On false, parameter
    // may be partly written and is not to be used.
    bool loadParameter(SensorParameter& parameter);

    // Reads one scan reply (GD/GS, MD/MS, ME), an acknowledgement of a
    // stream request (TypeMxAck), or the QT echo that ends a stream
    // (TypeUnknown). data is emptied, then gets the values indexed by step:
    // range_first zeros, then each decoded value repeated cluster-count
    // times (ME: distance and intensity alternate). Any pointer may be null.
    // timestamp: the sensor time of the reply [ms]. remain_times: the
    // echo's scan count (-1 for GD/GS, 0 after a QT echo); not written on
    // TypeInvalid. total_times: the echo's scan count on TypeMxAck.
    // TypeInvalid: an echo of no scan command, a line with a wrong checksum
    // (one "checksum error: " line on stderr), or more values than the
    // echo's range allows; the rest of the reply is then left unread.
    CaptureType receiveCaptureData(std::vector<long>& data, long* timestamp, int* remain_times,
                                   int* total_times);

    // True when the 6-bit sum of size bytes of data, plus 0x30, equals
    // checksum. size <= 0 sums nothing.
    static bool checkSum(const char* data, int size, char checksum);

    // Six bits per character ('0'..'o' = 0..63), most significant first,
    // accumulated modulo 2^32 and read as a signed 32-bit number.
    // Characters outside '0'..'o' contribute their code minus 0x30.
    static long decode(const char* data, std::size_t size);

    LaserState laserState() const;
    // True while a stream asked for other than exactly one scan runs.
    bool isStreaming() const;

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

}  // namespace vlo

#endif
