/*
 * Cuts a client's byte stream into WebSocket frames and joins data frames into whole messages.
 * feed() only stores bytes; next() checks and unmasks frames from offset_ on, returning control
 * frames at once and gathering data frames in message_ until the final one. One feed may complete
 * several events, so next() is to be called until it gives None. A close or a broken rule sets
 * ended_, after which both methods do nothing more.
 */
#include "foxglove/ClientFrameReader.h"

#include <algorithm>

namespace vlo {

namespace {

constexpr int kContinuation = 0x0;
constexpr int kText = 0x1;
constexpr int kBinary = 0x2;
constexpr int kClose = 0x8;
constexpr int kPing = 0x9;
constexpr int kPong = 0xA;

constexpr std::uint16_t kProtocolError = 1002;
constexpr std::uint16_t kBadText = 1007;
constexpr std::uint16_t kTooBig = 1009;
// Reported for a close frame without a code; isSendableCloseCode() refuses it when a client sends
// it as a real one.
constexpr std::uint16_t kNoCode = 1005;

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isUtf8(const std::string& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const unsigned c = *p;
        int more = 0;
        // low and high bound only the first byte after the lead; later ones use 0x80 to 0xBF. E0
        // 80 80 is overlong and fails because 80 is below A0, and ED A0 80, a surrogate, because
        // A0 is above 9F.
        unsigned low = 0x80;
        unsigned high = 0xBF;
        if (c < 0x80) {
            ++p;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // The lead byte and its followers must all be there: E2 82 at the end leaves 2 bytes where
        // 3 are needed.
        if (end - p <= more) {
            return false;
        }
        ++p;
        for (int i = 0; i < more; ++i, ++p) {
            const unsigned b = *p;
            if (b < (i == 0 ? low : 0x80) || b > (i == 0 ? high : 0xBF)) {
                return false;
            }
        }
    }
    return true;
}

// A close code a client may send (RFC 6455 7.4).
bool isSendableCloseCode(unsigned code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1011) ||
           (code >= 3000 && code <= 4999);
}

}  // namespace

// A smaller max_message is raised to 125.
ClientFrameReader::ClientFrameReader(std::size_t max_message)
    : max_message_(std::max<std::size_t>(max_message, 125)) {}

void ClientFrameReader::feed(const char* data, std::size_t size) {
    if (!ended_ && size > 0) {
        buffer_.append(data, size);
    }
}

// Drops everything held, so pending() falls to 0 along with the end of the stream.
ClientFrameReader::Event ClientFrameReader::fail(std::uint16_t code, const char* reason) {
    ended_ = true;
    buffer_.clear();
    offset_ = 0;
    message_.clear();
    return {Kind::Error, code, reason};
}

void ClientFrameReader::compact() {
    // Erasing moves the unread rest forward, so it waits until at least half the buffer has been
    // read: with 1000 bytes held, an offset of 400 leaves it alone and 500 erases. That keeps many
    // small frames in one large feed from each moving the whole rest.
    if (offset_ > 0 && offset_ * 2 >= buffer_.size()) {
        buffer_.erase(0, offset_);
        offset_ = 0;
    }
}

// Expects a payload already unmasked, from a frame that next() has found to be final and at most
// 125 bytes long.
ClientFrameReader::Event ClientFrameReader::takeControl(int opcode, std::string payload) {
    if (opcode == kPing) {
        return {Kind::Ping, 0, std::move(payload)};
    }
    if (opcode == kPong) {
        return {Kind::Pong, 0, std::move(payload)};
    }
    // Close: nothing more is read.
    if (payload.size() == 1) {
        // A code takes two bytes, so a body is either empty or at least that long.
        return fail(kProtocolError, "a close frame with a one-byte body");
    }
    std::uint16_t code = kNoCode;
    std::string reason;
    if (payload.size() >= 2) {
        // High byte first: 03 E8 gives 1000. Without the casts, a signed char such as E8 would
        // turn negative and spoil the high bits.
        code = static_cast<std::uint16_t>((static_cast<unsigned char>(payload[0]) << 8) |
                                          static_cast<unsigned char>(payload[1]));
        if (!isSendableCloseCode(code)) {
            return fail(kProtocolError, "a close frame with a code a client may not send");
        }
        reason = payload.substr(2);
        if (!isUtf8(reason)) {
            return fail(kBadText, "a close reason that is not UTF-8");
        }
    }
    ended_ = true;
    buffer_.clear();
    offset_ = 0;
    return {Kind::Close, code, std::move(reason)};
}

ClientFrameReader::Event ClientFrameReader::next() {
    while (!ended_) {
        // Taken anew for each frame, because compact() may have moved the bytes.
        const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data()) + offset_;
        const std::size_t have = buffer_.size() - offset_;
        if (have < 2) {
            return {};
        }
        const bool fin = (p[0] & 0x80) != 0;
        const int opcode = p[0] & 0x0F;
        const bool masked = (p[1] & 0x80) != 0;
        const unsigned short_length = p[1] & 0x7F;
        const bool control = (opcode & 0x8) != 0;

        // What the first two bytes tell is checked before waiting for more.
        if ((p[0] & 0x70) != 0) {
            return fail(kProtocolError, "reserved bits set in a frame");
        }
        if (!masked) {
            return fail(kProtocolError, "an unmasked frame from a client");
        }
        if (opcode != kContinuation && opcode != kText && opcode != kBinary && opcode != kClose &&
            opcode != kPing && opcode != kPong) {
            return fail(kProtocolError, "a reserved opcode");
        }
        if (control && (!fin || short_length > 125)) {
            return fail(kProtocolError,
                        "a control frame that is fragmented or longer than 125 bytes");
        }
        // message_opcode_ is nonzero exactly while a fragmented message is open, which decides
        // whether a continuation or a new message may come.
        if (opcode == kContinuation && message_opcode_ == 0) {
            return fail(kProtocolError, "a continuation frame with no message to continue");
        }
        if ((opcode == kText || opcode == kBinary) && message_opcode_ != 0) {
            return fail(kProtocolError, "a new message before the last one ended");
        }

        std::size_t header = 2;
        std::uint64_t length = short_length;
        if (short_length == 126) {
            header = 4;
        } else if (short_length == 127) {
            header = 10;
        }
        if (have < header) {
            return {};
        }
        if (short_length == 126) {
            // Both long forms are big-endian: 01 00 gives 256.
            length = (static_cast<std::uint64_t>(p[2]) << 8) | p[3];
        } else if (short_length == 127) {
            length = 0;
            for (int i = 0; i < 8; ++i) {
                length = (length << 8) | p[2 + i];
            }
            if ((length >> 63) != 0) {
                return fail(kProtocolError, "a frame length with its highest bit set");
            }
        }
        // message_ never grows past max_message_, so the subtraction cannot wrap. The check needs
        // only the header, so an oversized frame is refused before its payload arrives: with a
        // limit of 1000 and 600 gathered, a frame of 401 fails.
        const std::uint64_t room = control ? 125 : max_message_ - message_.size();
        if (length > room) {
            return fail(kTooBig, "a message larger than the server takes");
        }
        const std::size_t size = static_cast<std::size_t>(length);
        // offset_ has not moved, so the next call reads this frame again from its first byte.
        if (have < header + 4 + size) {
            return {};
        }
        const unsigned char* mask = p + header;
        std::string payload(reinterpret_cast<const char*>(p + header + 4), size);
        for (std::size_t i = 0; i < size; ++i) {
            // XOR with the same four bytes undoes the client's masking; the mask starts over with
            // each frame.
            payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
        }
        offset_ += header + 4 + size;
        // Must follow the copy of the payload, since erasing makes p and mask invalid.
        compact();

        if (control) {
            // A control frame may come between fragments, so message_ and message_opcode_ stay as
            // they are.
            return takeControl(opcode, std::move(payload));
        }
        if (opcode != kContinuation) {
            // Continuations keep the opcode of the first frame, which decides between Text and
            // Binary at the end.
            message_opcode_ = opcode;
        }
        message_ += payload;
        if (!fin) {
            continue;
        }
        Event done{message_opcode_ == kText ? Kind::Text : Kind::Binary, 0, std::move(message_)};
        // A moved-from string has no specified content, so it is cleared before the next message
        // is appended.
        message_.clear();
        message_opcode_ = 0;
        // Checked on the joined message, since a character may be split between two frames.
        if (done.kind == Kind::Text && !isUtf8(done.payload)) {
            return fail(kBadText, "a text message that is not UTF-8");
        }
        return done;
    }
    return {};
}

}  // namespace vlo
