#ifndef PYX_TESTS_TAVO_WIRE_H
#define PYX_TESTS_TAVO_WIRE_H

// Builders for TAVO replies, written independently of the handler so that the
// tests check it against the wire format rather than against itself.

#include <cstddef>
#include <string>
#include <vector>

namespace tavowire {

// The line's checksum character: 6-bit sum plus 0x30.
inline char sum(const std::string& text) {
    unsigned int s = 0;
    for (unsigned char c : text) {
        s += c;
    }
    return static_cast<char>((s & 0x3F) + 0x30);
}

// text, its checksum character and LF.
inline std::string line(const std::string& text) {
    return text + sum(text) + "\n";
}

// value in `bytes` six-bit characters, most significant first.
inline std::string encode(long value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) {
        out += static_cast<char>('0' + ((value >> (6 * i)) & 0x3F));
    }
    return out;
}

inline std::string encodeAll(const std::vector<long>& values, int bytes) {
    std::string out;
    for (long v : values) {
        out += encode(v, bytes);
    }
    return out;
}

// Data characters cut into lines of at most `per_line` characters, each with
// its checksum; per_line 0 gives one line holding only its checksum
// character between every two data characters.
inline std::string dataLines(const std::string& chars, std::size_t per_line) {
    std::string out;
    if (per_line == 0) {
        for (char c : chars) {
            out += line("");
            out += line(std::string(1, c));
        }
        return out;
    }
    for (std::size_t i = 0; i < chars.size(); i += per_line) {
        out += line(chars.substr(i, per_line));
    }
    return out;
}

// A whole scan reply: echo, status, time stamp, data, empty line.
inline std::string scanReply(const std::string& echo, const std::string& status, long timestamp,
                             const std::string& chars, std::size_t per_line = 64) {
    return echo + "\n" + line(status) + line(encode(timestamp, 4)) + dataLines(chars, per_line) +
           "\n";
}

// A reply without data lines: echo, status, empty line.
inline std::string shortReply(const std::string& echo, const std::string& status) {
    return echo + "\n" + line(status) + "\n";
}

}  // namespace tavowire

#endif
