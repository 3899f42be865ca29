#ifndef VLO_ROS2_TOPIC_H
#define VLO_ROS2_TOPIC_H

#include <string>

namespace vlo {

// ROS 2 topic names and their DDS names: a topic "/a/b" is the DDS topic
// "rt/a/b". Threads: no state; call from any thread.
class Ros2Topic {
public:
    // The DDS name of a ROS 2 topic name. A relative name ("scan") is taken
    // in the root namespace ("/scan"). Refused (false, *why; may be null)
    // unless the name is made of tokens of letters, digits and '_' that do
    // not begin with a digit, separated by single '/', without a final '/',
    // at most 250 characters. Substitutions ("~", "{node}") are not known
    // here and refused too.
    static bool toDds(const std::string& ros_name, std::string& dds_name, std::string* why);
    // The ROS 2 name of a DDS topic: "rt/a/b" gives "/a/b". False for a DDS
    // topic that is no ROS 2 topic (no "rt/" prefix: services, actions,
    // plain DDS).
    static bool fromDds(const std::string& dds_name, std::string& ros_name);
    // The fully qualified form: "scan" gives "/scan"; a name toDds() refuses
    // is returned as it is.
    static std::string qualified(const std::string& ros_name);
};

}  // namespace vlo

#endif
