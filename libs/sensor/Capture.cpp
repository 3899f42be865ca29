/*
 * Tests capture settings one by one against their request fields and words the first misfit as an
 * error text, so later misfits stay unreported until it is corrected.
 */
#include "sensor/Capture.h"

namespace vlo {

Capture::~Capture() = default;

std::string Capture::fieldError(int first, int last, int group, int skips, int times, bool stream,
                                bool with_group) {
    auto outside = [](const char* what, int value, const char* field) {
        return std::string(what) + " " + std::to_string(value) + " is outside " + field + ".";
    };
    if (first < 0 || first > 9999) {
        return outside("first step", first, "0-9999");
    }
    if (last < 0 || last > 9999) {
        return outside("last step", last, "0-9999");
    }
    if (with_group && (group < 0 || group > 99)) {
        return outside("cluster count", group, "0-99");
    }
    // With stream false, 12 skips pass unchecked; with it true they give "frame skips 12 is
    // outside 0-9."
    if (stream && (skips < 0 || skips > 9)) {
        return outside("frame skips", skips, "0-9");
    }
    if (stream && (times < 0 || times > 99)) {
        return outside("capture times", times, "0-99");
    }
    // Callers must read empty as success, not as a missing reason.
    return std::string();
}

}  // namespace vlo
