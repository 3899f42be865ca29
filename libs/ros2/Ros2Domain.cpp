/*
 * Turns a domain id from the caller or from ROS_DOMAIN_ID into a number from 0 to Most. resolve()
 * checks a requested id of 0 or more itself; a negative one sends it to the environment, whose
 * text goes through parse(). On failure id keeps its old value, and the reason is written unless
 * why is null.
 */
#include "ros2/Ros2Domain.h"

#include <cstdlib>

namespace vlo {

bool Ros2Domain::parse(const char* text, int& id, std::string* why) {
    auto refuse = [&](const std::string& reason) {
        if (why) {
            *why = reason;
        }
        return false;
    };
    if (text == nullptr || *text == '\0') {
        return refuse("empty");
    }
    long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') {
            return refuse("not a whole number 0-" + std::to_string(Most));
        }
        value = value * 10 + (*p - '0');
        // Testing after each digit stops a long input before value can overflow: it never exceeds
        // ten times Most plus 9.
        if (value > Most) {
            return refuse("above " + std::to_string(Most) +
                          ", the largest domain whose ports fit UDP");
        }
    }
    id = static_cast<int>(value);
    return true;
}

bool Ros2Domain::resolve(int requested, int& id, std::string* why) {
    if (requested >= 0) {
        if (requested > Most) {
            if (why) {
                *why = "domain " + std::to_string(requested) + " is above " + std::to_string(Most) +
                       ", the largest domain whose ports fit UDP";
            }
            return false;
        }
        id = requested;
        return true;
    }
    const char* env = std::getenv("ROS_DOMAIN_ID");
    // Unset and empty both mean domain 0, and must be caught here because parse() refuses them.
    if (env == nullptr || *env == '\0') {
        id = 0;
        return true;
    }
    std::string reason;
    if (!parse(env, id, &reason)) {
        if (why) {
            *why = "ROS_DOMAIN_ID '" + std::string(env) + "' is no domain id: " + reason;
        }
        return false;
    }
    return true;
}

}  // namespace vlo
