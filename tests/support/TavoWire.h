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

// One fault in a scan reply, as a worn cable, a noisy hub or a firmware bug
// would put it there. Every other part of the reply stays intact.
enum class Fault {
    ChecksumStatus,  // a wrong checksum on the status line
    ChecksumStamp,   // ... on the time stamp
    ChecksumFirst,   // ... on the first data line
    ChecksumMiddle,  // ... on a data line in the middle
    ChecksumLast,    // ... on the last data line
    EchoRange,       // the echo names another range
    EchoCluster,     // ... another cluster count
    EchoCommand,     // ... another command of the same length
    EchoOverlong,    // the echo carries one character more
    StatusLetters,   // the status "0X", its checksum right
    AlphabetNul,     // a NUL among the values, the checksum matching it
    AlphabetHigh,    // a byte above 'o' among the values, the checksum matching
    StampAlphabet,   // a byte outside the alphabet in the time stamp, matching
    ValueShort,      // one value less
    ValuesHalf,      // half the values
    ValueExtra,      // one value more
    HalfValueExtra,  // one character more: a value begun, never ended
    CutOff,          // no empty line at the end
};

inline const char* faultName(Fault f) {
    static const char* const names[] = {
        "checksum of the status",
        "checksum of the time stamp",
        "checksum of the first line",
        "checksum of a middle line",
        "checksum of the last line",
        "echo of another range",
        "echo of another cluster",
        "echo of another command",
        "overlong echo",
        "status 0X",
        "NUL among the values",
        "byte above 'o'",
        "time stamp outside the alphabet",
        "one value short",
        "half the values",
        "one value too many",
        "half a value too many",
        "cut off before its end",
    };
    return names[static_cast<int>(f)];
}

// A scan reply of the values `chars` (in lines of 64) with one fault; at least
// two data lines for a fault in a middle one.
inline std::string damagedReply(std::string echo, const std::string& status, long timestamp,
                                std::string chars, Fault fault) {
    switch (fault) {
        case Fault::EchoRange:
            echo.replace(2, 4, echo.compare(2, 4, "0000") == 0 ? "0001" : "0000");
            break;
        case Fault::EchoCluster:
            echo.replace(10, 2, echo.compare(10, 2, "03") == 0 ? "02" : "03");
            break;
        case Fault::EchoCommand:
            echo[1] = echo[0] == 'G' ? (echo[1] == 'D' ? 'S' : 'D') : (echo[1] == 'D' ? 'E' : 'D');
            break;
        case Fault::EchoOverlong:
            echo += "0";
            break;
        case Fault::ValueShort:
            chars.resize(chars.size() - 3);
            break;
        case Fault::ValuesHalf:
            chars.resize(chars.size() / 6 * 3);
            break;
        case Fault::ValueExtra:
            chars += "123";
            break;
        case Fault::HalfValueExtra:
            chars += "1";
            break;
        default:
            break;
    }
    std::vector<std::string> lines;  // after the echo, without checksums
    lines.push_back(fault == Fault::StatusLetters ? "0X" : status);
    lines.push_back(encode(timestamp, 4));
    for (std::size_t at = 0; at < chars.size(); at += 64) {
        lines.push_back(chars.substr(at, 64));
    }
    const std::size_t first = 2;
    const std::size_t last = lines.size() - 1;
    std::size_t broken = lines.size();  // the line whose checksum is wrong
    switch (fault) {
        case Fault::ChecksumStatus:
            broken = 0;
            break;
        case Fault::ChecksumStamp:
            broken = 1;
            break;
        case Fault::ChecksumFirst:
            broken = first;
            break;
        case Fault::ChecksumMiddle:
            broken = (first + last) / 2;
            break;
        case Fault::ChecksumLast:
            broken = last;
            break;
        case Fault::AlphabetNul:
            lines[(first + last) / 2][10] = '\0';
            break;
        case Fault::AlphabetHigh:
            lines[first][0] = 'p';
            break;
        case Fault::StampAlphabet:
            lines[1][1] = '\xe0';
            break;
        default:
            break;
    }
    std::string reply = echo + "\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const char good = sum(lines[i]);
        reply +=
            lines[i] + (i == broken ? static_cast<char>(good == '0' ? '1' : '0') : good) + "\n";
    }
    return fault == Fault::CutOff ? reply : reply + "\n";
}

}  // namespace tavowire

#endif
