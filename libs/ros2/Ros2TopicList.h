#ifndef VLO_ROS2_TOPIC_LIST_H
#define VLO_ROS2_TOPIC_LIST_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vlo {

class DdsParticipant;

// The topics published on a ROS 2 domain, as DDS discovery finds them (the
// built-in publication topic): for a "which LaserScan topics are there?"
// list. Discovery takes a moment after open(): ask topics() again until the
// list settles, or for as long as the list is shown.
//
// Threads: open() and the destructor on the owner's thread; topics() from
// any one thread at a time.
class Ros2TopicList {
public:
    struct Topic {
        std::string name;         // the ROS 2 name ("/scan")
        std::string dds_name;     // "rt/scan"
        std::string type;         // the DDS type name ("sensor_msgs::msg::dds_::LaserScan_")
        int publishers = 0;       // publishers alive now
        bool laser_scan = false;  // type is sensor_msgs/msg/LaserScan
    };

    // domain: 0 .. Ros2Domain::Most; negative: ROS_DOMAIN_ID, else 0.
    explicit Ros2TopicList(int domain = -1);
    ~Ros2TopicList();
    Ros2TopicList(const Ros2TopicList&) = delete;
    Ros2TopicList& operator=(const Ros2TopicList&) = delete;

    // Joins the domain and starts listening to discovery. False with what().
    bool open();
    // The ROS 2 topics (DDS topics named "rt/...") that have a publisher
    // now, by name, a name with several types once per type; only the
    // LaserScan topics when laser_scans_only. Does not wait. Empty before
    // open().
    std::vector<Topic> topics(bool laser_scans_only = false) const;
    int domain() const { return domain_; }
    const std::string& what() const { return what_; }

private:
    const int requested_domain_;
    int domain_ = 0;
    std::unique_ptr<DdsParticipant> participant_;
    std::int32_t publications_ = 0;
    std::string what_;
};

}  // namespace vlo

#endif
