#ifndef VLO_TAVO_HANDLER_H
#define VLO_TAVO_HANDLER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scan/ScanFailure.h"
#include "sensor/CaptureMode.h"
#include "sensor/ReplyCounters.h"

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
// Every reply is bounded: in lines and bytes by what its command can return,
// and in time (its bytes at the line's rate plus a second). Device bytes in
// messages (what(), standard error) are shown as printable() makes them.
//
// Failures are reported by results plus the text of what(); a success never
// clears an earlier text. Nothing throws.
//
// Concurrency: the handler does no locking. One thread at a time runs its
// operations, with these exceptions: while a scan stream is being read by
// receiveCaptureData() on one thread, another thread may call
// laserOn(false, ...), which then only writes "QT\r" (the connection allows a
// send() beside a receive()), and setReadDeadline(). laserState(),
// isStreaming(), readDeadline() and replyCounters() may be called from any
// thread.
class TavoHandler {
public:
    // The laser as last seen by the handler.
    enum LaserState {
        LaserUndetermined = 0,
        LaserOn = 1,
        LaserOff = 2,
    };

    // Why receiveCaptureData() did not believe the last reply it read.
    enum ReplyFault {
        NoFault = 0,    // a good reply, or none arrived
        ChecksumFault,  // a line's checksum character was wrong
        EchoFault,      // the echo was garbled, of no scan command, or not the request's
        StatusFault,    // a refusal, or a status line that is no two-digit status
        AlphabetFault,  // a time stamp or data character outside '0'..'o'
        LengthFault,    // too few or too many values, or no end within the reply's bounds
    };

    TavoHandler();
    ~TavoHandler();
    TavoHandler(const TavoHandler&) = delete;
    TavoHandler& operator=(const TavoHandler&) = delete;

    // Text of the last failure; "no error." before the first one.
    const char* what() const;
    // The kind of what(), set with it: PortFailed (the connection did not
    // open or refused the line speed: it tells more), NoSensor (no rate
    // answered), ProtocolRefused (a TAVO 1.1 sensor refused the switch),
    // ParametersBad (the "PP" exchange failed or made no sense), LinkLost
    // (the connection failed to send: its what() is taken over); Other for
    // the rest (a damaged reply among them: lastReplyFault() tells more).
    // None before the first failure.
    ScanFailure::Reason failureReason() const;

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
    //    -5        the reply did not end within its bounds: more data lines
    //              than a command returns (32), or longer than its bytes take
    //              at the line's rate plus 2 s; what() says which, and the
    //              rest of the reply is left unread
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

    // "VV": appends the reply's lines (as received) to lines; at most 32.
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
    // The rate [bit/s] that a connect() in progress is probing now; 0 while
    // none runs. Any thread, also during the connect.
    long probingRate() const;

    // "PP": fills parameter from the eight reply lines. Each number is taken
    // as sent or not at all: a field that is not 1 to 10 digits fitting an
    // int32 fails with the field and its text ("the sensor reports its last
    // step as "99999999999", which is not a number from 0 to 2147483647.").
    // On false, parameter may be partly written and is not to be used.
    bool loadParameter(SensorParameter& parameter);

    // Reads one scan reply (GD/GS, MD/MS, ME), an acknowledgement of a
    // stream request (TypeMxAck), or the answer to a stop, "QT"
    // (TypeUnknown). A reply is a scan only when all of it checks out: the
    // echo (against request, see below), a status that accepts (00 for GD/GS,
    // 99 for stream data, 00 acknowledges a stream request), the time stamp
    // (four value characters), every line's checksum, only characters
    // '0'..'o' in the values, exactly as many values as the echo's range and
    // cluster count give (twice for ME and for the intensity flag FF), and
    // the empty line at its end.
    //
    // data is emptied, then gets a scan's values indexed by step:
    // range_first zeros, then each decoded value repeated cluster-count
    // times (ME and FF: distance and intensity alternate; FF counts as
    // cluster 1). Any pointer may be null. timestamp: the sensor time of a
    // scan [ms]. remain_times: the echo's scan count (-1 for GD/GS, 0 after
    // a QT echo, -1 when no reply arrived), written whenever the echo checked
    // out, also when the rest of the reply did not. total_times: the echo's
    // scan count on TypeMxAck.
    //
    // A reply that does not check out is no scan, not even partly: data
    // stays empty, the rest of the reply is read up to its empty line (within
    // the reply's bounds), what() names the fault, lastReplyFault() gives its
    // kind, and the next reply is read as if nothing had happened. A wrong
    // checksum also writes "checksum error: " and the line to standard error.
    // The result is TypeInvalid, except for a refusal (a status that does
    // not accept, decimal or not), which gives the echo's type and no data.
    //
    // request: the scan request that runs, as sent (a final CR is ignored);
    // empty: none. An echo of another request is an EchoFault: it must be
    // the request itself, except that the scan count of a stream's echo
    // counts down (at most the request's count; 00 for an endless request).
    // When a counted request's reply with count 00 arrives, the stream counts
    // as ended (isStreaming() false). Without a request an echo only has to
    // be well-formed (digits in every field, first step <= last step).
    //
    // echo_timeout [ms, >= 0]: the wait for the reply's first byte. Silence
    // that long gives TypeUnknown with remain_times -1 and no fault. The
    // read deadline (setReadDeadline()) ends any wait earlier.
    CaptureType receiveCaptureData(std::vector<long>& data, long* timestamp, int* remain_times,
                                   int* total_times, const std::string& request, int echo_timeout);

    // The same without a request to compare with and with a wait of 1000 ms
    // for the first byte.
    CaptureType receiveCaptureData(std::vector<long>& data, long* timestamp, int* remain_times,
                                   int* total_times);

    // The fault of the last reply receiveCaptureData() read; NoFault after a
    // good one and after silence. The reading thread only.
    ReplyFault lastReplyFault() const;
    // The kind of request the last reply's echo named, whether or not it
    // checked out: TypeGD, TypeMD (also MS) or TypeME; TypeUnknown for the
    // answer to a stop and for silence; TypeInvalid for an echo of no scan
    // command. The reading thread only.
    CaptureType lastEchoKind() const;

    // Replies receiveCaptureData() read, and those it rejected by fault (a
    // refusal counts as a status fault); dropped is always 0 here. Any
    // thread; reset by resetReplyCounters() only.
    ReplyCounters replyCounters() const;
    void resetReplyCounters();
    // What connect() did to bring the link up: the line speeds it probed
    // (one per rate tried, a second probe after a talking line counts
    // again), and the "SS" line speed changes that took effect. Any thread;
    // reset by resetReplyCounters().
    std::int64_t probes() const;
    std::int64_t rateChanges() const;

    // Every wait for a reply byte (command() and receiveCaptureData()) ends
    // at this tick [ms, ticks()], within about 100 ms of it, whatever the
    // sensor sends: what arrived by then counts as cut off; once it has
    // passed, command() sends nothing and fails as on a silent line
    // ("response timeout."). Negative: no deadline (the start). Any thread:
    // the stop of a stream sets it while the stream is being read.
    void setReadDeadline(long deadline);
    long readDeadline() const;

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
