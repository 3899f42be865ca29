#ifndef VLO_CLIENT_FRAME_READER_H
#define VLO_CLIENT_FRAME_READER_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vlo {

// What a WebSocket client sends a server, read strictly (the receiving half
// of the WebSocket protocol, after the handshake): every frame must be
// masked, the reserved bits clear, the opcode known, a control frame final
// and at most 125 bytes, a continuation must continue something and a text
// message must be UTF-8. The first frame that breaks a rule ends the stream:
// the reader reports an error with the close code the connection is to be
// closed with (1002 protocol error, 1007 bad text, 1009 too big) and takes
// nothing after it.
//
// The reader holds at most one message (max_message bytes) and the header of
// the frame in hand, whatever it is fed and in whatever pieces.
//
// One thread at a time.
class ClientFrameReader {
public:
    enum class Kind {
        None,    // nothing complete yet: feed more
        Text,    // a whole text message (payload: UTF-8)
        Binary,  // a whole binary message
        Ping,    // payload: what the pong must carry
        Pong,
        Close,  // the client closes: code (1005 when it gave none), payload: the reason
        Error,  // a broken rule: code to close with, payload: the reason
    };

    struct Event {
        Kind kind = Kind::None;
        std::uint16_t code = 0;
        std::string payload;
    };

    // max_message: the largest message [bytes] taken whole; at least 125.
    explicit ClientFrameReader(std::size_t max_message);

    // Appends what arrived. Bytes fed after an error or a close are dropped.
    void feed(const char* data, std::size_t size);

    // The next complete event, or Kind::None until more is fed; after an
    // Error or a Close, only None.
    Event next();

    // An error or a close was reported: the stream is over.
    bool ended() const { return ended_; }

    // Bytes fed and not yet turned into an event [bytes], for the bound.
    std::size_t pending() const { return buffer_.size() - offset_ + message_.size(); }

private:
    Event fail(std::uint16_t code, const char* reason);
    Event takeControl(int opcode, std::string payload);
    void compact();

    std::size_t max_message_;
    std::string buffer_;  // fed, not yet read from offset_ on
    std::size_t offset_ = 0;
    std::string message_;     // a fragmented message's frames so far
    int message_opcode_ = 0;  // 1 text, 2 binary, 0 none under way
    bool ended_ = false;
};

}  // namespace vlo

#endif
