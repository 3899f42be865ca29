// The strict reading of what a WebSocket client sends: every rule a client
// frame must keep, broken once each, and good frames in any pieces.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foxglove/ClientFrameReader.h"

namespace {

using vlo::ClientFrameReader;
using Kind = ClientFrameReader::Kind;

// One frame as a client sends it: first byte (FIN, RSV, opcode), the body,
// masked unless told not to.
std::string frame(unsigned first, const std::string& body, bool mask = true) {
    std::string out(1, static_cast<char>(first));
    // The top bit of the second byte says that the body is masked; the other seven bits hold the
    // length or a marker for a longer one.
    const unsigned m = mask ? 0x80 : 0;
    if (body.size() < 126) {
        out += static_cast<char>(m | body.size());
    } else if (body.size() <= 0xFFFF) {
        // 126 announces a two-byte length, high byte first: 300 is sent as 0x01 0x2C. From 65536
        // on, 127 announces eight bytes instead.
        out += static_cast<char>(m | 126);
        out += static_cast<char>(body.size() >> 8);
        out += static_cast<char>(body.size() & 0xFF);
    } else {
        out += static_cast<char>(m | 127);
        for (int i = 7; i >= 0; --i) {
            out += static_cast<char>((static_cast<std::uint64_t>(body.size()) >> (8 * i)) & 0xFF);
        }
    }
    const char key[4] = {0x12, 0x34, 0x56, 0x78};
    if (mask) {
        out.append(key, 4);
    }
    // Masking is an XOR with the four key bytes in turn, so the reader undoes it by the same
    // operation.
    for (std::size_t i = 0; i < body.size(); ++i) {
        out += mask ? static_cast<char>(body[i] ^ key[i % 4]) : body[i];
    }
    return out;
}

// Feeds the bytes in pieces and takes out every event after each one. It goes on feeding after a
// close or an error, which lets the tests see that nothing more comes out. The piece size must not
// be 0, or the loop would not advance.
std::vector<ClientFrameReader::Event> readAll(const std::string& bytes, std::size_t piece) {
    ClientFrameReader reader(1024);
    std::vector<ClientFrameReader::Event> out;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::string part = bytes.substr(at, piece);
        reader.feed(part.data(), part.size());
        for (auto e = reader.next(); e.kind != Kind::None; e = reader.next()) {
            out.push_back(e);
        }
    }
    return out;
}

TEST(ClientFrameReader, GoodFramesInAnyPiecesGiveTheirMessages) {
    // 0x03E8 is 1000, the normal closure. The reason is joined on separately because the b of
    // "bye" is a hex digit and would be taken into the escape before it.
    const std::string close_body = std::string("\x03\xE8", 2) + "bye";
    const std::string bytes = frame(0x81, "{\"op\":\"subscribe\"}") + frame(0x89, "ping!") +
                              frame(0x01, "frag") + frame(0x8A, "") +  // a pong between pieces
                              frame(0x80, "mented") + frame(0x82, std::string(300, 'b')) +
                              frame(0x88, close_body) + frame(0x81, "after the close");
    for (const std::size_t piece : {bytes.size(), std::size_t{1}, std::size_t{7}}) {
        const auto events = readAll(bytes, piece);
        // Eight frames give six events: the two fragments become one message, and the frame after
        // the close is not reported.
        ASSERT_EQ(events.size(), 6u) << "pieces of " << piece;
        EXPECT_EQ(events[0].kind, Kind::Text);
        EXPECT_EQ(events[0].payload, "{\"op\":\"subscribe\"}");
        EXPECT_EQ(events[1].kind, Kind::Ping);
        EXPECT_EQ(events[1].payload, "ping!");
        EXPECT_EQ(events[2].kind, Kind::Pong);
        // The fragmented text comes after the pong, since a message is reported only once its
        // final fragment has arrived.
        EXPECT_EQ(events[3].kind, Kind::Text);
        EXPECT_EQ(events[3].payload, "fragmented");
        EXPECT_EQ(events[4].kind, Kind::Binary);
        EXPECT_EQ(events[4].payload, std::string(300, 'b'));
        EXPECT_EQ(events[5].kind, Kind::Close);
        EXPECT_EQ(events[5].code, 1000);
        EXPECT_EQ(events[5].payload, "bye");
    }
}

TEST(ClientFrameReader, EachBrokenRuleClosesWithItsCode) {
    struct Case {
        const char* what;
        std::string bytes;
        std::uint16_t code;
    };
    // Starts from an empty masked frame, turns its length byte into the marker for eight bytes and
    // puts those eight in front of the key. The explicit size of 8 keeps the zero bytes in the
    // string.
    std::string huge_length = frame(0x82, "");
    huge_length[1] = static_cast<char>(0x80 | 127);
    huge_length.insert(2, std::string("\x80\0\0\0\0\0\0\0", 8));
    // 1002 is a protocol error, 1009 a message too big and 1007 invalid text. The limit is the
    // 1024 set in readAll(), so 1025 is one byte over. The fragments, 1000 + 1 + 100 = 1101 bytes,
    // exceed it only together. Code 1005 (0x03ED) is reserved and may not be sent in a frame.
    const std::vector<Case> cases = {
        {"an unmasked text frame", frame(0x81, "{}", false), 1002},
        {"an unmasked ping", frame(0x89, "", false), 1002},
        {"a reserved bit", frame(0xC1, "x"), 1002},
        {"a reserved data opcode", frame(0x83, "x"), 1002},
        {"a reserved control opcode", frame(0x8B, "x"), 1002},
        {"a fragmented ping", frame(0x09, "x"), 1002},
        {"a ping of 126 bytes", frame(0x89, std::string(126, 'p')), 1002},
        {"a continuation of nothing", frame(0x80, "x"), 1002},
        {"a new message inside a fragmented one", frame(0x01, "a") + frame(0x81, "b"), 1002},
        {"a close with a one-byte body", frame(0x88, "\x03"), 1002},
        {"a close with code 1005", frame(0x88, std::string("\x03\xED", 2)), 1002},
        {"a length with its highest bit set", huge_length, 1002},
        {"a message over the limit", frame(0x81, std::string(1025, 'x')), 1009},
        {"fragments over the limit",
         frame(0x01, std::string(1000, 'x')) + frame(0x00, "y") +
             frame(0x80, std::string(100, 'z')),
         1009},
        {"text that is not UTF-8", frame(0x81, "\xC3\x28"), 1007},
        {"an overlong UTF-8 form", frame(0x81, "\xC0\xAF"), 1007},
        {"a UTF-8 surrogate", frame(0x81, "\xED\xA0\x80"), 1007},
    };
    for (const Case& c : cases) {
        for (const std::size_t piece : {c.bytes.size(), std::size_t{1}}) {
            // A good frame follows the broken one. The error must still be the last event, so the
            // reader has to stop for good once a rule is broken.
            const auto events = readAll(c.bytes + frame(0x81, "never read"), piece);
            ASSERT_FALSE(events.empty()) << c.what;
            EXPECT_EQ(events.back().kind, Kind::Error) << c.what;
            EXPECT_EQ(events.back().code, c.code) << c.what << ": " << events.back().payload;
            for (std::size_t i = 0; i + 1 < events.size(); ++i) {
                EXPECT_NE(events[i].kind, Kind::Error) << c.what;
            }
        }
    }
}

TEST(ClientFrameReader, AnOversizedFrameIsRefusedFromItsHeaderAlone) {
    ClientFrameReader reader(1024);
    // A body of 70000 bytes needs the eight-byte length, so the first 10 bytes are the header up
    // to the key. The refusal must rest on the announced length, before any of the body is there
    // to be stored.
    const std::string head = frame(0x82, std::string(70000, 'x')).substr(0, 10);
    reader.feed(head.data(), head.size());
    const auto e = reader.next();
    EXPECT_EQ(e.kind, Kind::Error);
    EXPECT_EQ(e.code, 1009);
    // Nothing of the refused frame stays buffered.
    EXPECT_EQ(reader.pending(), 0u);
}

}  // namespace
