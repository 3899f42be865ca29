#ifndef VLO_ROS2_DOMAIN_H
#define VLO_ROS2_DOMAIN_H

#include <string>

namespace vlo {

// The ROS 2 domain id: the DDS domain that every node of a robot shares.
// Threads: no state; call from any thread.
class Ros2Domain {
public:
    // The largest id whose ports fit the standard port mapping of DDS over
    // UDP (7400 + 250 * id + the offsets stay below 65536).
    static constexpr int Most = 232;

    // text as ROS_DOMAIN_ID holds it: a whole decimal number 0 .. Most,
    // nothing else (no sign, no spaces). False with *why (may be null).
    static bool parse(const char* text, int& id, std::string* why);

    // requested when 0 or more (checked against Most), else ROS_DOMAIN_ID,
    // else 0 when it is unset or empty. False with *why ("ROS_DOMAIN_ID
    // 'x' is no domain id: ...").
    static bool resolve(int requested, int& id, std::string* why);
};

}  // namespace vlo

#endif
