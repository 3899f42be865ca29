/*
 * Escapes text for JSON byte by byte, testing each as unsigned: where char is signed, UTF-8 bytes
 * would be negative and fall into the control character branch.
 */
#include "foxglove/JsonText.h"

namespace vlo {

std::string jsonString(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

}  // namespace vlo
