#pragma once

#include <string>

namespace pyxemu {

/// The sensor side of the line format: six-bit value characters, line
/// checksums and reply framing. Written for the emulator alone, so that the
/// host's decoder is checked against an independent encoder.
class WireEncoder {
public:
    /// The checksum character of a line: the 8-bit sum of its bytes, low six
    /// bits, plus '0'.
    static char checksum(const std::string& text);

    /// value in `chars` characters, most significant six bits first, each as
    /// '0' + bits. Values that do not fit are clamped to the largest one
    /// (negative values to 0).
    static std::string encode(long value, int chars);

    /// text followed by LF (echo, one-character status, empty line).
    static std::string plainLine(const std::string& text);

    /// text, its checksum character and LF (status and data lines).
    static std::string checkedLine(const std::string& text);

    /// Splits encoded value characters into data lines of at most
    /// `line_length` characters (the last one shorter), each checked.
    static std::string dataLines(const std::string& encoded, std::size_t line_length = 64);
};

}  // namespace pyxemu
