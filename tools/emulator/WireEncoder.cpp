/*
 * Builds reply lines from numbers and text: encode() makes the value characters, and dataLines()
 * cuts them into pieces that checkedLine() closes with checksum and LF.
 */
#include "WireEncoder.h"

namespace pyxemu {

char WireEncoder::checksum(const std::string& text) {
    unsigned sum = 0;
    for (char ch : text) {
        sum += static_cast<unsigned char>(ch);
    }
    // For "00" the sum is 96, whose low six bits are 32, giving 'P'.
    return static_cast<char>((sum & 0x3f) + 0x30);
}

std::string WireEncoder::encode(long value, int chars) {
    // Two characters hold 12 bits, so 5000 is clamped to 4095.
    const long largest = (1L << (6 * chars)) - 1;
    if (value < 0) {
        value = 0;
    }
    if (value > largest) {
        value = largest;
    }
    std::string out(static_cast<std::size_t>(chars), '0');
    // Filled from the right: 1000 is 15 * 64 + 40, so two characters give "?X".
    for (int i = chars - 1; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = static_cast<char>(0x30 + (value & 0x3f));
        value >>= 6;
    }
    return out;
}

std::string WireEncoder::plainLine(const std::string& text) {
    return text + '\n';
}

std::string WireEncoder::checkedLine(const std::string& text) {
    return text + checksum(text) + '\n';
}

std::string WireEncoder::dataLines(const std::string& encoded, std::size_t line_length) {
    std::string out;
    for (std::size_t at = 0; at < encoded.size(); at += line_length) {
        out += checkedLine(encoded.substr(at, line_length));
    }
    return out;
}

}  // namespace pyxemu
