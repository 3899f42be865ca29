#ifndef VLO_ROS2_SCAN_SOURCE_H
#define VLO_ROS2_SCAN_SOURCE_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "ros2/Ros2Options.h"
#include "scan/ScanSource.h"

namespace vlo {

class DdsParticipant;

// The scans of a sensor_msgs/msg/LaserScan topic on a ROS 2 domain, from
// any ROS 2 node or DDS program that publishes one: a viewer for any ROS 2
// laser scanner, without ROS installed.
//
// Each message that makes sense as a scan (LaserScanMapping::toScan)
// becomes a Scan: sensor_id the topic's ROS 2 name, sequence counting the
// messages received and those DDS saw lost, host time the message's
// header.stamp. Bad input never stops the source; it is refused with a
// reason, counted and told to the notice handler:
//  - a message that is no scan (ranges and intensities of different
//    lengths, nonsense angles or limits): refused;
//  - a sample DDS cannot decode: dropped by DDS before it gets here;
//  - a publisher of another type under the topic's name: not read at all
//    (DDS matches by type name), and told once per publisher.
// A link stats snapshot goes to the sinks about once a second: replies the
// messages received, scans those delivered, rejected.length those refused,
// dropped those DDS saw lost.
//
// Threads: start() and stop() on the owner's thread; scans, stats and
// notices on the source's delivery thread; the getters from any thread.
class Ros2ScanSource : public ScanSource {
public:
    // The counters since start().
    struct Counts {
        std::uint64_t received = 0;   // messages taken from DDS
        std::uint64_t delivered = 0;  // scans handed to the sinks
        std::uint64_t refused = 0;    // messages that are no scan
        std::uint64_t lost = 0;       // messages DDS saw lost on the way
        std::uint64_t foreign = 0;    // publishers of another type on the topic
    };

    explicit Ros2ScanSource(const Ros2Options& options = Ros2Options());
    ~Ros2ScanSource() override;

    // A text for the user on each kind of bad input, on the delivery
    // thread: at most one a second for refused messages. Before start().
    void setNoticeHandler(std::function<void(const std::string& text)> handler);

    // Joins the domain and subscribes; delivers on a thread of its own.
    // False with failure() (reason Other): a bad topic name, a bad domain or
    // ROS_DOMAIN_ID, DDS refusing.
    bool start() override;
    void stop() override;

    Counts counts() const;
    // The latest notice; empty before the first.
    std::string lastNotice() const;
    // The domain and the DDS topic once started.
    int domain() const { return domain_; }
    const std::string& ddsTopic() const { return dds_topic_; }

private:
    void deliverLoop();
    void takeScans();
    void watchPublishers();
    void publishStats();
    void notice(const std::string& text);

    const Ros2Options options_;
    std::function<void(const std::string&)> on_notice_;
    std::unique_ptr<DdsParticipant> participant_;
    std::int32_t reader_ = 0;        // LaserScan samples
    std::int32_t publications_ = 0;  // the domain's publications (built-in topic)
    std::int32_t waitset_ = 0;
    std::int32_t wake_ = 0;  // guard condition: stop() wants the thread to end
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    bool started_ = false;
    int domain_ = 0;
    std::string topic_;
    std::string dds_topic_;
    // The delivery thread's: publishers told about, when refusals were told.
    std::set<std::string> foreign_seen_;
    std::int64_t last_refusal_notice_ns_ = 0;
    std::int64_t last_stats_ns_ = 0;
    std::uint64_t sequence_ = 0;
    // Guards counts_ and last_notice_.
    mutable std::mutex lock_;
    Counts counts_;
    std::string last_notice_;
};

}  // namespace vlo

#endif
