/*
 * Scans arrive on the source's thread and go straight into a queue; a single publishing thread
 * takes them out, maps each into one reused message and writes it to DDS. open() sets up the
 * participant, the writer and the names before it starts that thread, and close() ends the queue,
 * then the thread, then the participant. Between scans the same thread polls the number of matched
 * subscribers. Failures from open() and from the publishing thread share one text, guarded by a
 * mutex.
 */
#include "ros2/Ros2ScanSink.h"

#include "LaserScanTypes.h"
#include "ros2/DdsParticipant.h"
#include "ros2/Ros2Domain.h"
#include "ros2/Ros2Topic.h"
#include "rosmsg/LaserScanMapping.h"

namespace vlo {

namespace {

// How long the publishing thread waits for a scan before it looks at the
// subscribers again [ms].
constexpr int kWatchMs = 200;

// The DDS form of a message: the sample borrows the message's buffers, so
// it is only good while the message lives unchanged.
sensor_msgs_msg_dds__LaserScan_ borrow(LaserScanMessage& m) {
    sensor_msgs_msg_dds__LaserScan_ s{};
    s.header.stamp.sec = m.stamp_sec;
    s.header.stamp.nanosec = m.stamp_nanosec;
    s.header.frame_id = &m.frame_id[0];
    s.angle_min = m.angle_min;
    s.angle_max = m.angle_max;
    s.angle_increment = m.angle_increment;
    s.time_increment = m.time_increment;
    s.scan_time = m.scan_time;
    s.range_min = m.range_min;
    s.range_max = m.range_max;
    s.ranges._buffer = m.ranges.data();
    s.ranges._length = s.ranges._maximum = static_cast<std::uint32_t>(m.ranges.size());
    // The vectors keep ownership of the buffers, so DDS must not free them.
    s.ranges._release = false;
    s.intensities._buffer = m.intensities.data();
    s.intensities._length = s.intensities._maximum =
        static_cast<std::uint32_t>(m.intensities.size());
    s.intensities._release = false;
    return s;
}

}  // namespace

Ros2ScanSink::Ros2ScanSink(const Ros2Options& options) : options_(options) {}

Ros2ScanSink::~Ros2ScanSink() {
    close();
}

void Ros2ScanSink::setSubscriberHandler(std::function<void(int)> handler) {
    on_subscribers_ = std::move(handler);
}

bool Ros2ScanSink::open() {
    if (open_) {
        return true;
    }
    std::string why;
    std::string dds_topic;
    int domain = 0;
    // why is captured by reference, so fail() sees the text of whichever step failed; the lock is
    // there because what() may be called from another thread.
    auto fail = [this, &why] {
        std::lock_guard<std::mutex> lock(what_lock_);
        what_ = why;
        participant_.reset();
        return false;
    };
    if (!Ros2Topic::toDds(options_.topic, dds_topic, &why) ||
        !Ros2Domain::resolve(options_.domain, domain, &why)) {
        return fail();
    }
    participant_ = std::make_unique<DdsParticipant>();
    if (!participant_->create(domain, dds_topic, &why)) {
        return fail();
    }
    dds_qos_t* qos = DdsParticipant::laserScanQos(options_.reliable);
    writer_ = dds_create_writer(participant_->handle(), participant_->topic(), qos, nullptr);
    dds_delete_qos(qos);
    if (writer_ < 0) {
        why = "cannot publish on " + dds_topic + ": " +
              DdsParticipant::failure("dds_create_writer", writer_);
        return fail();
    }
    dds_set_status_mask(writer_, DDS_PUBLICATION_MATCHED_STATUS);
    domain_ = domain;
    topic_ = Ros2Topic::qualified(options_.topic);
    dds_topic_ = dds_topic;
    // With an ended queue the new thread would return at its first empty take, so a reopened sink
    // gets a fresh one.
    if (queue_->ended()) {
        queue_ = std::make_unique<ScanQueue>(QueueDepth);
    }
    open_ = true;
    thread_ = std::thread([this] { publishLoop(); });
    return true;
}

void Ros2ScanSink::close() {
    if (!open_) {
        return;
    }
    // Closing the queue lets the loop write what is still queued and return. The participant may
    // go only after the join, since the loop uses writer_ until then.
    queue_->close();
    thread_.join();
    participant_.reset();
    writer_ = 0;
    open_ = false;
}

void Ros2ScanSink::onScan(const ScanPtr& scan) {
    queue_->onScan(scan);
}

std::uint64_t Ros2ScanSink::droppedScans() const {
    return queue_->droppedScans();
}

std::string Ros2ScanSink::what() const {
    std::lock_guard<std::mutex> lock(what_lock_);
    return what_;
}

void Ros2ScanSink::publishLoop() {
    for (;;) {
        watchSubscribers();
        ScanPtr scan;
        if (queue_->take(scan, kWatchMs)) {
            publish(*scan);
        } else if (queue_->ended()) {
            return;  // closed, and every queued scan is out
        }
    }
}

void Ros2ScanSink::publish(const Scan& scan) {
    LaserScanMapping::toMessage(scan, options_.frame_id, message_);
    // The sample points into message_, which must stay untouched until dds_write() returns; the
    // next scan then overwrites it.
    const sensor_msgs_msg_dds__LaserScan_ sample = borrow(message_);
    const dds_return_t rc = dds_write(writer_, &sample);
    if (rc < 0) {
        ++failed_;
        std::lock_guard<std::mutex> lock(what_lock_);
        what_ = "publishing on " + dds_topic_ + " failed: " + dds_strretcode(rc);
        return;
    }
    ++published_;
}

void Ros2ScanSink::watchSubscribers() {
    dds_publication_matched_status_t status{};
    if (dds_get_publication_matched_status(writer_, &status) < 0) {
        return;
    }
    const int now = static_cast<int>(status.current_count);
    // exchange() stores the new count and returns the previous one, also when no handler is set.
    // Starting from 0, polls that see 0, 1, 1, 2 call the handler with 1 and then 2; a subscriber
    // that comes and goes between two polls is not reported.
    if (now != subscribers_.exchange(now) && on_subscribers_) {
        on_subscribers_(now);
    }
}

}  // namespace vlo
