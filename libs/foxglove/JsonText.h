#ifndef VLO_JSON_TEXT_H
#define VLO_JSON_TEXT_H

#include <string>

namespace vlo {

// text as a JSON string, quotes included: '"' and '\' escaped, control
// characters as \u00XX; other bytes as they are (UTF-8 passes through).
std::string jsonString(const std::string& text);

}  // namespace vlo

#endif
