/*
 * One delivery thread sleeps on a DDS wait set that wakes for LaserScan samples, for news about
 * publishers in the domain, or for stop(). On each pass it drains both readers, turns the messages
 * into scans for the sinks, and sends link statistics when a second has gone by. start() must have
 * every DDS entity and every counter ready before the thread begins, and stop() joins the thread
 * before it drops the participant. Counters and the latest notice are shared with the getters
 * under lock_, which is released before handlers or sinks are called.
 */
#include "ros2/Ros2ScanSource.h"

#include <chrono>
#include <cstring>

#include "LaserScanTypes.h"
#include "ros2/DdsParticipant.h"
#include "ros2/Ros2Domain.h"
#include "ros2/Ros2Topic.h"
#include "rosmsg/LaserScanMapping.h"
#include "scan/LinkStats.h"

namespace vlo {

namespace {

constexpr std::int64_t kSecondNs = 1000000000;
// Samples taken from DDS at once.
constexpr int kBatch = 16;

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void copyMessage(const sensor_msgs_msg_dds__LaserScan_& s, LaserScanMessage& m) {
    m.stamp_sec = s.header.stamp.sec;
    m.stamp_nanosec = s.header.stamp.nanosec;
    m.frame_id = s.header.frame_id ? s.header.frame_id : "";
    m.angle_min = s.angle_min;
    m.angle_max = s.angle_max;
    m.angle_increment = s.angle_increment;
    m.time_increment = s.time_increment;
    m.scan_time = s.scan_time;
    m.range_min = s.range_min;
    m.range_max = s.range_max;
    // An empty sequence may have a null buffer; null plus length 0 is still a valid empty range,
    // so the vector simply becomes empty.
    m.ranges.assign(s.ranges._buffer, s.ranges._buffer + s.ranges._length);
    m.intensities.assign(s.intensities._buffer, s.intensities._buffer + s.intensities._length);
}

// "std_msgs::msg::dds_::String_" as ROS 2 names it: "std_msgs/msg/String";
// other DDS type names as they are.
std::string rosTypeName(std::string type) {
    const std::string dds = "::dds_::";
    const std::size_t at = type.find(dds);
    if (at == std::string::npos || type.empty() || type.back() != '_') {
        return type;
    }
    // For "std_msgs::msg::dds_::String_", at is 13: the parts join to "std_msgs::msg/String_", the
    // final '_' goes, and the loop turns the remaining "::" into '/'.
    std::string ros = type.substr(0, at) + "/" + type.substr(at + dds.size());
    ros.pop_back();
    for (std::size_t p; (p = ros.find("::")) != std::string::npos;) {
        ros.replace(p, 2, "/");
    }
    return ros;
}

std::string guidText(const dds_guid_t& guid) {
    static const char hex[] = "0123456789abcdef";
    std::string text;
    // Two digits for each byte, leading zero included (0x0f gives "0f"), so different GUIDs never
    // share a text and it can serve as a key in foreign_seen_.
    for (const unsigned char b : guid.v) {
        text += hex[b >> 4];
        text += hex[b & 0xf];
    }
    return text;
}

}  // namespace

Ros2ScanSource::Ros2ScanSource(const Ros2Options& options) : options_(options) {}

Ros2ScanSource::~Ros2ScanSource() {
    stop();
}

void Ros2ScanSource::setNoticeHandler(std::function<void(const std::string&)> handler) {
    on_notice_ = std::move(handler);
}

bool Ros2ScanSource::start() {
    if (started_) {
        return true;
    }
    std::string why;
    // The reader, the wait set and the conditions are all created under the participant, so a
    // failed start() drops that one object instead of each handle.
    auto fail = [this, &why] {
        participant_.reset();
        setFailure({ScanFailure::Other, why});
        return false;
    };
    int domain = 0;
    if (!Ros2Topic::toDds(options_.topic, dds_topic_, &why) ||
        !Ros2Domain::resolve(options_.domain, domain, &why)) {
        return fail();
    }
    participant_ = std::make_unique<DdsParticipant>();
    if (!participant_->create(domain, dds_topic_, &why)) {
        return fail();
    }
    const dds_entity_t pp = participant_->handle();
    dds_qos_t* qos = DdsParticipant::laserScanQos(options_.reliable);
    reader_ = dds_create_reader(pp, participant_->topic(), qos, nullptr);
    dds_delete_qos(qos);
    if (reader_ < 0) {
        why = "cannot subscribe to " + dds_topic_ + ": " +
              DdsParticipant::failure("dds_create_reader", reader_);
        return fail();
    }
    publications_ = dds_create_reader(pp, DDS_BUILTIN_TOPIC_DCPSPUBLICATION, nullptr, nullptr);
    waitset_ = dds_create_waitset(pp);
    wake_ = dds_create_guardcondition(pp);
    const dds_entity_t data = dds_create_readcondition(reader_, DDS_ANY_STATE);
    // A failed publications reader passes its negative code on to pubs, so the single test below
    // covers it.
    const dds_entity_t pubs =
        publications_ > 0 ? dds_create_readcondition(publications_, DDS_ANY_STATE) : publications_;
    if (publications_ < 0 || waitset_ < 0 || wake_ < 0 || data < 0 || pubs < 0 ||
        dds_waitset_attach(waitset_, data, 0) < 0 || dds_waitset_attach(waitset_, pubs, 0) < 0 ||
        dds_waitset_attach(waitset_, wake_, 0) < 0) {
        why = "cannot wait for samples on " + dds_topic_ + ": DDS refused a wait set";
        return fail();
    }
    domain_ = domain;
    topic_ = Ros2Topic::qualified(options_.topic);
    {
        std::lock_guard<std::mutex> lock(lock_);
        counts_ = Counts();
        last_notice_.clear();
    }
    foreign_seen_.clear();
    sequence_ = 0;
    setFailure({});
    // Must be cleared before the thread exists: left true by an earlier stop(), it would end the
    // new loop before its first pass.
    stopping_ = false;
    started_ = true;
    thread_ = std::thread([this] { deliverLoop(); });
    return true;
}

void Ros2ScanSource::stop() {
    if (!started_) {
        return;
    }
    // The flag is set before the guard condition fires, so the woken thread already sees it;
    // without the trigger, stop() could wait up to the one-second timeout. As it joins the
    // delivery thread, stop() must not be called from a handler or sink running there.
    stopping_ = true;
    dds_set_guardcondition(wake_, true);
    thread_.join();
    participant_.reset();
    started_ = false;
}

Ros2ScanSource::Counts Ros2ScanSource::counts() const {
    std::lock_guard<std::mutex> lock(lock_);
    return counts_;
}

std::string Ros2ScanSource::lastNotice() const {
    std::lock_guard<std::mutex> lock(lock_);
    return last_notice_;
}

void Ros2ScanSource::deliverLoop() {
    last_stats_ns_ = nowNs();
    while (!stopping_) {
        // The result is not needed: both readers are drained after every wake-up, whatever caused
        // it. Taking the samples also resets the read conditions, which would otherwise end the
        // next wait at once. The timeout keeps the statistics coming on a silent topic.
        dds_waitset_wait(waitset_, nullptr, 0, DDS_SECS(1));
        watchPublishers();
        takeScans();
        if (nowNs() - last_stats_ns_ >= kSecondNs) {
            publishStats();
        }
    }
    publishStats();
    publishEnd({});
}

void Ros2ScanSource::takeScans() {
    // Null entries make dds_take() lend its own buffers, hence the dds_return_loan() after each
    // batch. Scans are built from copies and do not depend on the loan.
    void* samples[kBatch] = {};
    dds_sample_info_t infos[kBatch];
    for (;;) {
        const dds_return_t n = dds_take(reader_, samples, infos, kBatch, kBatch);
        if (n <= 0) {
            return;
        }
        dds_sample_lost_status_t lost{};
        dds_get_sample_lost_status(reader_, &lost);
        for (dds_return_t i = 0; i < n; ++i) {
            // Such a sample only reports a change of state, for example a publisher that left, and
            // carries no message.
            if (!infos[i].valid_data) {
                continue;
            }
            ++sequence_;
            LaserScanMessage message;
            copyMessage(*static_cast<const sensor_msgs_msg_dds__LaserScan_*>(samples[i]), message);
            auto scan = std::make_shared<Scan>();
            std::string why;
            const bool ok = LaserScanMapping::toScan(message, *scan, &why);
            {
                std::lock_guard<std::mutex> lock(lock_);
                ++counts_.received;
                // Reading the status resets its change count, so the batch's losses are added
                // once, at its first valid message, and then zeroed. With 10 received and none
                // lost before, a batch of 2 messages and 3 losses gives sequences 14 and 15; the
                // gap shows the loss.
                counts_.lost += lost.total_count_change;
                lost.total_count_change = 0;
                ++(ok ? counts_.delivered : counts_.refused);
                sequence_ = counts_.received + counts_.lost;
            }
            if (!ok) {
                const std::int64_t now = nowNs();
                // Refusals at 0 s, 0.4 s and 1.1 s are all counted, but only the first and last
                // are told.
                if (now - last_refusal_notice_ns_ >= kSecondNs) {
                    last_refusal_notice_ns_ = now;
                    notice("a message on " + topic_ + " was refused: " + why);
                }
                continue;
            }
            scan->sensor_id = topic_;
            scan->sequence = sequence_;
            publish(scan);
        }
        dds_return_loan(reader_, samples, n);
    }
}

void Ros2ScanSource::watchPublishers() {
    if (publications_ <= 0) {
        return;
    }
    void* samples[kBatch] = {};
    dds_sample_info_t infos[kBatch];
    for (;;) {
        const dds_return_t n = dds_take(publications_, samples, infos, kBatch, kBatch);
        if (n <= 0) {
            return;
        }
        for (dds_return_t i = 0; i < n; ++i) {
            const auto* pub = static_cast<const dds_builtintopic_endpoint_t*>(samples[i]);
            // Only a live publisher on exactly this DDS topic with a different type passes; its
            // samples never reach reader_, so discovery is the one place to notice it.
            if (!infos[i].valid_data || infos[i].instance_state != DDS_IST_ALIVE ||
                pub->topic_name == nullptr || pub->type_name == nullptr ||
                dds_topic_ != pub->topic_name ||
                std::strcmp(pub->type_name, LaserScanMessage::DdsTypeName) == 0) {
                continue;
            }
            // insert() reports false for a GUID already told about; start() empties the set, so a
            // restart tells again.
            if (!foreign_seen_.insert(guidText(pub->key)).second) {
                continue;
            }
            {
                // The scope ends before notice(), which locks the same non-recursive mutex.
                std::lock_guard<std::mutex> lock(lock_);
                ++counts_.foreign;
            }
            notice(topic_ + " is also published as " + rosTypeName(pub->type_name) + ", not as " +
                   LaserScanMessage::RosTypeName + ": that publisher is not read");
        }
        dds_return_loan(publications_, samples, n);
    }
}

void Ros2ScanSource::publishStats() {
    last_stats_ns_ = nowNs();
    LinkStats stats;
    stats.sensor_id = topic_;
    stats.host_time_ns = last_stats_ns_;
    // Works on a copy, so lock_ is free while the sinks run. The figures are totals since start(),
    // not differences from the last snapshot.
    const Counts c = counts();
    stats.replies = c.received;
    stats.scans = c.delivered;
    stats.rejected.length = c.refused;
    stats.dropped = c.lost;
    publishLinkStats(stats);
}

void Ros2ScanSource::notice(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        last_notice_ = text;
    }
    // Called without the lock, so the handler may itself ask for lastNotice() or counts().
    if (on_notice_) {
        on_notice_(text);
    }
}

}  // namespace vlo
