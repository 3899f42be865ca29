#ifndef VLO_ROS2_SCAN_SINK_H
#define VLO_ROS2_SCAN_SINK_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ros2/Ros2Options.h"
#include "rosmsg/LaserScanMessage.h"
#include "scan/ScanQueue.h"
#include "scan/ScanSink.h"

namespace vlo {

class DdsParticipant;

// Publishes scans as sensor_msgs/msg/LaserScan on a ROS 2 topic over DDS,
// so that ROS 2 nodes on any machine of the domain (ros2 topic echo, RViz,
// the navigation stack) receive them without ROS on this machine. The
// message of a scan: LaserScanMapping::toMessage with the options'
// frame_id.
//
// The sink never holds up its source: onScan() only queues (a ScanQueue of
// QueueDepth scans; the oldest is dropped and counted when the publishing
// thread falls behind), and a thread of the sink's own maps each scan and
// writes it to DDS. A reliable writer may wait there for slow readers, a
// best-effort one does not.
//
// Use: set the options, open(), attach to a source; close() (or the
// destructor) ends the publishing. The sink outlives the runs of its
// source: onEnd() does not close it.
//
// Threads: open(), close() and the destructor on the owner's thread; the
// sink calls from the source's delivery thread; the getters from any
// thread. The subscriber handler runs on the publishing thread.
class Ros2ScanSink : public ScanSink {
public:
    static constexpr std::size_t QueueDepth = 8;

    explicit Ros2ScanSink(const Ros2Options& options = Ros2Options());
    ~Ros2ScanSink() override;
    Ros2ScanSink(const Ros2ScanSink&) = delete;
    Ros2ScanSink& operator=(const Ros2ScanSink&) = delete;

    // Called with the number of subscribers matched to the topic whenever
    // it changes, first when the first one comes. Before open().
    void setSubscriberHandler(std::function<void(int subscribers)> handler);

    // Joins the domain, creates the topic and its writer and starts the
    // publishing thread. False with what(): a bad topic name, a bad
    // domain or ROS_DOMAIN_ID, DDS refusing (a bad CYCLONEDDS_URI).
    bool open();
    // Publishes what is still queued, ends the thread and leaves the
    // domain; later scans are ignored. Safe to call when not open, and more
    // than once. open() may follow again while no source calls the sink.
    void close();
    bool isOpen() const { return open_; }

    void onScan(const ScanPtr& scan) override;
    std::uint64_t droppedScans() const override;

    // Scans written to DDS so far, and writes DDS refused.
    std::uint64_t published() const { return published_; }
    std::uint64_t failedWrites() const { return failed_; }
    // Subscribers matched now (as last seen by the publishing thread).
    int subscribers() const { return subscribers_; }

    // The domain and the topic's names once open() succeeded.
    int domain() const { return domain_; }
    const std::string& topic() const { return topic_; }
    const std::string& ddsTopic() const { return dds_topic_; }

    // Why open() failed; else the latest failed write ("" when none).
    std::string what() const;

private:
    void publishLoop();
    void publish(const Scan& scan);
    void watchSubscribers();

    const Ros2Options options_;
    std::function<void(int)> on_subscribers_;
    std::unique_ptr<DdsParticipant> participant_;
    std::int32_t writer_ = 0;  // the DDS writer, under participant_
    // Between the source and the publishing thread; a fresh one for each
    // open() after a close().
    std::unique_ptr<ScanQueue> queue_ = std::make_unique<ScanQueue>(QueueDepth);
    std::thread thread_;
    bool open_ = false;
    int domain_ = 0;
    std::string topic_;
    std::string dds_topic_;
    LaserScanMessage message_;  // the publishing thread's, reused for every scan
    std::atomic<std::uint64_t> published_{0};
    std::atomic<std::uint64_t> failed_{0};
    std::atomic<int> subscribers_{0};
    // Guards what_, written by open() and by the publishing thread.
    mutable std::mutex what_lock_;
    std::string what_;
};

}  // namespace vlo

#endif
