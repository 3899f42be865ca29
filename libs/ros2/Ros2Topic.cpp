/*
 * Checks ROS 2 topic names and converts them to and from DDS names by adding or removing "rt" in
 * front of the leading '/'.
 */
#include "ros2/Ros2Topic.h"

namespace vlo {

namespace {

// Counts the leading '/' but not "rt": a relative name may have 249 characters, since qualified()
// adds one.
constexpr std::size_t kLongest = 250;

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Why name (fully qualified) is no topic name; empty when it is one.
std::string fault(const std::string& name) {
    if (name.size() > kLongest) {
        return "longer than " + std::to_string(kLongest) + " characters";
    }
    if (name.size() < 2) {
        return "no name after the '/'";
    }
    if (name.back() == '/') {
        return "it ends in '/'";
    }
    // True while the current part has no character yet. In "/a//b" the second '/' finds it still
    // true and is refused; "/2d" fails on its digit, while "/d2" passes.
    bool token_start = true;
    for (std::size_t i = 1; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '/') {
            if (token_start) {
                return "an empty part between two '/'";
            }
            token_start = true;
            continue;
        }
        if (isDigit(c) && token_start) {
            return "a part begins with a digit";
        }
        if (!isLetter(c) && !isDigit(c)) {
            return std::string("the character '") + c +
                   "' (only letters, digits, '_' and '/' may be used)";
        }
        token_start = false;
    }
    return std::string();
}

}  // namespace

std::string Ros2Topic::qualified(const std::string& ros_name) {
    return ros_name.empty() || ros_name[0] == '/' ? ros_name : "/" + ros_name;
}

bool Ros2Topic::toDds(const std::string& ros_name, std::string& dds_name, std::string* why) {
    const std::string name = qualified(ros_name);
    const std::string problem = ros_name.empty() ? "it is empty" : fault(name);
    if (!problem.empty()) {
        if (why) {
            *why = "'" + ros_name + "' is no ROS 2 topic name: " + problem;
        }
        return false;
    }
    // Reached only for a valid name; on failure dds_name keeps its old value.
    dds_name = "rt" + name;
    return true;
}

bool Ros2Topic::fromDds(const std::string& dds_name, std::string& ros_name) {
    // rfind() from position 0 matches only a prefix, and the size test refuses a bare "rt/".
    if (dds_name.rfind("rt/", 0) != 0 || dds_name.size() < 4) {
        return false;
    }
    ros_name = dds_name.substr(2);
    return true;
}

}  // namespace vlo
