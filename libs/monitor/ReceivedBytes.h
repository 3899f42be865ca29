#ifndef VLO_RECEIVED_BYTES_H
#define VLO_RECEIVED_BYTES_H

#include <cstddef>
#include <vector>

namespace vlo {

class Connection;
class Lock;
class MonitorDataHandler;

// The receiving side of a monitored connection (mConnection) in RecordMode
// and PlayMode: the received bytes logged, or replayed, at the wire's size.
//
// Bytes come in chunks. In RecordMode a chunk is one read of the wrapped
// connection that brought bytes, logged as one "recv()" record; in PlayMode
// it is one "recv()" record of the log. receive() and receiveLine() calls of
// any size are served from the chunk in hand, and only a call that finds it
// used up reads the next one. So a record may serve several calls and a call
// may take the bytes of several records; the bytes handed out are the same
// either way, which is what lets a log of one byte per record (as recordings
// were once made) replay exactly like a log of chunks.
//
// When the chunk in hand is used up:
//   receiveLine() and receive() of one byte read a chunk: in RecordMode what
//     has arrived at the wrapped connection (up to kChunk bytes), or when
//     nothing has, one byte waited for with the call's timeout and what has
//     arrived behind it. The record is written also when the chunk is empty
//     (the wait ended without a byte): the replay needs it to end the same
//     call at the same place.
//   receive() of more bytes asks the wrapped connection for the rest of the
//     call with the call's timeout, as it is, and logs what that brought.
//   In PlayMode either one takes the next record, at its tick.
//
// The log holds the bytes in the order the reader got them. A byte pushed
// back (ungetc) is got again, so in RecordMode ungetc() puts it in front of
// the chunk in hand and logs that chunk anew; in PlayMode ungetc() drops what
// is left of the chunk in hand, and the next record brings the byte again
// (logged so by RecordMode here, or by the wrapped connection's read-ahead in
// the logs of one byte per record, where nothing is left in hand). So a
// pushed-back byte costs a record of what is left of the chunk in hand (up
// to kChunk bytes); readers push back only when a line is longer than their
// count, which the sensor's lines never are. clear() drops the chunk in hand
// in both modes.
//
// Threads: one reading thread at a time (receive, receiveLine, ungetc, size,
// clear), as for any Connection; nothing here is locked. In RecordMode the
// records are written under record_lock, which the sending side holds around
// its own records, so that records never interleave.
class ReceivedBytes {
public:
    // The largest chunk read from the wrapped connection in one go [bytes].
    static constexpr std::size_t kChunk = 4096;
    // The largest record replayed through the chunk in hand; a larger one is
    // refused (a mismatch) unless the call itself asks for more [bytes].
    static constexpr std::size_t kLargestRecord = 65536;

    // log: the connection's log, in RecordMode or PlayMode. wrapped: the real
    // connection, read in RecordMode, cleared and sized in both. record_lock:
    // held around every record written. None is owned; all must outlive this
    // object.
    ReceivedBytes(MonitorDataHandler& log, Connection& wrapped, Lock& record_lock);
    ReceivedBytes(const ReceivedBytes&) = delete;
    ReceivedBytes& operator=(const ReceivedBytes&) = delete;

    // As Connection::receive(): up to count bytes (data may be null only when
    // count is 0). -1 when no byte could be had because a record did not fit
    // (PlayMode: a mismatch, or the end of the log) or the wrapped
    // connection failed (RecordMode).
    int receive(char* data, std::size_t count, int timeout);

    // As Connection::receiveLine(): up to and including the first line end,
    // at most count bytes; 0 when none came.
    int receiveLine(char* data, std::size_t count, int timeout);

    void ungetc(char ch);

    // The chunk in hand plus what the wrapped connection holds.
    std::size_t size() const;

    // Drops the chunk in hand, then clears the wrapped connection.
    void clear();

    // PlayMode: true once a record could not be had (a mismatch, the end of
    // the log); the replay has then left the recording.
    bool replayFailed() const;

private:
    std::size_t held() const { return end_ - begin_; }
    // Reads the next chunk into the (used up) chunk in hand; its size, -1
    // when there is none.
    int fill(int timeout);
    int recordChunk(int timeout);
    int replayRecord(char* into, std::size_t capacity);
    std::size_t take(char* data, std::size_t count);

    MonitorDataHandler& log_;
    Connection& wrapped_;
    Lock& record_lock_;
    const bool play_;
    // The chunk in hand: buffer_[begin_, end_).
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool replay_failed_ = false;
};

}  // namespace vlo

#endif
