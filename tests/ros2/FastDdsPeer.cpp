// A ROS 2 LaserScan peer on eProsima Fast DDS, the other DDS implementation
// than the one under test: it subscribes and prints what it receives, or
// publishes known messages (and, on request, bad input). Its LaserScan type
// is written here on Fast CDR, from the message definition alone.
//
//   ros2-fastdds-peer subscribe DOMAIN DDS_TOPIC [--reliable]
//       prints "writer TOPIC TYPE RELIABILITY DURABILITY REPRESENTATION" for
//       each writer discovered on DDS_TOPIC, then "scan ..." for each
//       sample (floats as the hex of their bits), until SIGTERM or SIGINT;
//       "received N" on standard error after each
//   ros2-fastdds-peer subscribe-tf DOMAIN DDS_TOPIC
//       as subscribe, for tf2_msgs/msg/TFMessage with the QoS of tf2's
//       static listener (reliable, transient local, keep last 1): prints
//       "transform SEC NANOSEC PARENT CHILD TX TY TZ QX QY QZ QW" (doubles
//       as the hex of their bits) for each transform of each message
//   ros2-fastdds-peer publish DOMAIN DDS_TOPIC COUNT [--bad] [--garbage]
//                     [--foreign TOPIC]
//       waits for a subscriber, publishes peerScan(1 .. COUNT) every 20 ms,
//       prints "published COUNT" and waits for SIGTERM or SIGINT. --bad: an
//       intensities array of the wrong length after each message; --garbage:
//       a sample that is no CDR LaserScan before each, from a writer of its
//       own; --foreign: a std_msgs/msg/String writer on TOPIC meanwhile.
//
// Every participant stays on 127.0.0.1 (UDPv4, unicast discovery of the
// local participants), as the DDS configuration of the tests does.

#include <signal.h>

#include <fastcdr/Cdr.h>
#include <fastcdr/FastBuffer.h>
#include <fastdds/rtps/transport/UDPv4TransportDescriptor.h>
#include <fastrtps/utils/IPLocator.h>
#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/domain/DomainParticipantListener.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/DataWriterListener.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/DataReaderListener.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/TopicDataType.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PeerScans.h"

namespace fdds = eprosima::fastdds::dds;
namespace rtps = eprosima::fastrtps::rtps;
using eprosima::fastcdr::Cdr;
using eprosima::fastcdr::FastBuffer;
using pyxtest::PeerScan;

namespace {

std::mutex print_lock;

// Data lines go to standard output, progress lines ("ready", "matched N",
// "received N", "published N") to standard error.
void printLine(const std::string& line, std::FILE* to = stdout) {
    std::lock_guard<std::mutex> lock(print_lock);
    std::fputs(line.c_str(), to);
    std::fputc('\n', to);
    std::fflush(to);
}

void progress(const std::string& line) {
    printLine(line, stderr);
}

// The LaserScan as ROS 2 puts it on DDS, on Fast CDR. kind Garbage writes a
// ranges length far beyond the sample's end instead.
class LaserScanType : public fdds::TopicDataType {
public:
    enum Kind { Good, Garbage };
    explicit LaserScanType(Kind kind) : kind_(kind) {
        setName("sensor_msgs::msg::dds_::LaserScan_");
        m_typeSize = 64 * 1024;
        m_isGetKeyDefined = false;
    }
    bool serialize(void* data, rtps::SerializedPayload_t* payload) override {
        const PeerScan& s = *static_cast<PeerScan*>(data);
        FastBuffer buffer(reinterpret_cast<char*>(payload->data), payload->max_size);
        Cdr cdr(buffer, Cdr::DEFAULT_ENDIAN, Cdr::DDS_CDR);
        payload->encapsulation = cdr.endianness() == Cdr::BIG_ENDIANNESS ? CDR_BE : CDR_LE;
        try {
            cdr.serialize_encapsulation();
            cdr << s.sec << s.nanosec << s.frame_id << s.angle_min << s.angle_max
                << s.angle_increment << s.time_increment << s.scan_time << s.range_min
                << s.range_max;
            if (kind_ == Garbage) {
                cdr << static_cast<std::uint32_t>(0x7fffffff) << 1.0f;
            } else {
                cdr << s.ranges << s.intensities;
            }
        } catch (...) {
            return false;
        }
        payload->length = static_cast<std::uint32_t>(cdr.getSerializedDataLength());
        return true;
    }
    bool deserialize(rtps::SerializedPayload_t* payload, void* data) override {
        PeerScan& s = *static_cast<PeerScan*>(data);
        FastBuffer buffer(reinterpret_cast<char*>(payload->data), payload->length);
        Cdr cdr(buffer, Cdr::DEFAULT_ENDIAN, Cdr::DDS_CDR);
        try {
            cdr.read_encapsulation();
            cdr >> s.sec >> s.nanosec >> s.frame_id >> s.angle_min >> s.angle_max >>
                s.angle_increment >> s.time_increment >> s.scan_time >> s.range_min >>
                s.range_max >> s.ranges >> s.intensities;
        } catch (...) {
            return false;
        }
        return true;
    }
    std::function<uint32_t()> getSerializedSizeProvider(void* data) override {
        const PeerScan& s = *static_cast<PeerScan*>(data);
        return [&s] {
            return static_cast<uint32_t>(4 + 8 + 4 + s.frame_id.size() + 1 + 3 + 28 + 8 +
                                         4 * (s.ranges.size() + s.intensities.size()) + 8);
        };
    }
    void* createData() override { return new PeerScan(); }
    void deleteData(void* data) override { delete static_cast<PeerScan*>(data); }
    bool getKey(void*, rtps::InstanceHandle_t*, bool) override { return false; }

private:
    Kind kind_;
};

// One geometry_msgs/msg/TransformStamped, plain fields.
struct PeerTransform {
    std::int32_t sec = 0;
    std::uint32_t nanosec = 0;
    std::string frame_id;
    std::string child_frame_id;
    double values[7] = {};  // translation x y z, rotation x y z w
};

// tf2_msgs/msg/TFMessage as ROS 2 puts it on DDS, on Fast CDR; read only.
class TfMessageType : public fdds::TopicDataType {
public:
    TfMessageType() {
        setName("tf2_msgs::msg::dds_::TFMessage_");
        m_typeSize = 64 * 1024;
        m_isGetKeyDefined = false;
    }
    bool serialize(void*, rtps::SerializedPayload_t*) override { return false; }
    bool deserialize(rtps::SerializedPayload_t* payload, void* data) override {
        auto& list = *static_cast<std::vector<PeerTransform>*>(data);
        FastBuffer buffer(reinterpret_cast<char*>(payload->data), payload->length);
        Cdr cdr(buffer, Cdr::DEFAULT_ENDIAN, Cdr::DDS_CDR);
        try {
            cdr.read_encapsulation();
            std::uint32_t count = 0;
            cdr >> count;
            list.assign(count, PeerTransform());
            for (PeerTransform& t : list) {
                cdr >> t.sec >> t.nanosec >> t.frame_id >> t.child_frame_id;
                for (double& v : t.values) {
                    cdr >> v;
                }
            }
        } catch (...) {
            return false;
        }
        return true;
    }
    std::function<uint32_t()> getSerializedSizeProvider(void*) override {
        return [] { return 64u * 1024u; };
    }
    void* createData() override { return new std::vector<PeerTransform>(); }
    void deleteData(void* data) override { delete static_cast<std::vector<PeerTransform>*>(data); }
    bool getKey(void*, rtps::InstanceHandle_t*, bool) override { return false; }
};

// std_msgs/msg/String: one string.
class StringType : public fdds::TopicDataType {
public:
    StringType() {
        setName("std_msgs::msg::dds_::String_");
        m_typeSize = 4096;
        m_isGetKeyDefined = false;
    }
    bool serialize(void* data, rtps::SerializedPayload_t* payload) override {
        FastBuffer buffer(reinterpret_cast<char*>(payload->data), payload->max_size);
        Cdr cdr(buffer, Cdr::DEFAULT_ENDIAN, Cdr::DDS_CDR);
        payload->encapsulation = cdr.endianness() == Cdr::BIG_ENDIANNESS ? CDR_BE : CDR_LE;
        cdr.serialize_encapsulation();
        cdr << *static_cast<std::string*>(data);
        payload->length = static_cast<std::uint32_t>(cdr.getSerializedDataLength());
        return true;
    }
    bool deserialize(rtps::SerializedPayload_t*, void*) override { return false; }
    std::function<uint32_t()> getSerializedSizeProvider(void* data) override {
        return
            [data] { return static_cast<uint32_t>(16 + static_cast<std::string*>(data)->size()); };
    }
    void* createData() override { return new std::string(); }
    void deleteData(void* data) override { delete static_cast<std::string*>(data); }
    bool getKey(void*, rtps::InstanceHandle_t*, bool) override { return false; }
};

std::string hex(float v) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    char text[16];
    std::snprintf(text, sizeof text, "%08x", bits);
    return text;
}

std::string scanLine(const PeerScan& s) {
    std::string line = "scan " + std::to_string(s.sec) + " " + std::to_string(s.nanosec) + " " +
                       (s.frame_id.empty() ? "-" : s.frame_id);
    for (float f : {s.angle_min, s.angle_max, s.angle_increment, s.time_increment, s.scan_time,
                    s.range_min, s.range_max}) {
        line += " " + hex(f);
    }
    for (const std::vector<float>* v : {&s.ranges, &s.intensities}) {
        line += " " + std::to_string(v->size());
        for (float f : *v) {
            line += " " + hex(f);
        }
    }
    return line;
}

// Prints the writers of the topic as discovery reports them.
class DiscoveryPrinter : public fdds::DomainParticipantListener {
public:
    explicit DiscoveryPrinter(std::string topic) : topic_(std::move(topic)) {}
    void on_publisher_discovery(fdds::DomainParticipant*,
                                rtps::WriterDiscoveryInfo&& info) override {
        if (info.status != rtps::WriterDiscoveryInfo::DISCOVERED_WRITER ||
            info.info.topicName().to_string() != topic_) {
            return;
        }
        const auto& qos = info.info.m_qos;
        std::string representation;
        for (const auto id : qos.representation.m_value) {
            representation += id == fdds::XCDR_DATA_REPRESENTATION ? "xcdr1," : "other,";
        }
        printLine("writer " + info.info.topicName().to_string() + " " +
                  info.info.typeName().to_string() + " " +
                  (qos.m_reliability.kind == fdds::RELIABLE_RELIABILITY_QOS ? "reliable"
                                                                            : "best_effort") +
                  " " +
                  (qos.m_durability.kind == fdds::VOLATILE_DURABILITY_QOS ? "volatile"
                   : qos.m_durability.kind == fdds::TRANSIENT_LOCAL_DURABILITY_QOS
                       ? "transient_local"
                       : "durable") +
                  " " + (representation.empty() ? "none" : representation));
    }

private:
    std::string topic_;
};

// Prints each sample a reader takes with print, and counts them.
template <typename Sample>
class SamplePrinter : public fdds::DataReaderListener {
public:
    explicit SamplePrinter(std::function<void(const Sample&)> print) : print_(std::move(print)) {}
    void on_data_available(fdds::DataReader* reader) override {
        Sample s;
        fdds::SampleInfo info;
        while (reader->take_next_sample(&s, &info) == ReturnCode_t::RETCODE_OK) {
            if (info.valid_data) {
                print_(s);
                progress("received " + std::to_string(++received_));
            }
        }
    }
    void on_subscription_matched(fdds::DataReader*,
                                 const fdds::SubscriptionMatchedStatus& status) override {
        progress("matched " + std::to_string(status.current_count));
    }

private:
    std::function<void(const Sample&)> print_;
    int received_ = 0;
};

std::string hex(double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    return text;
}

void printTransforms(const std::vector<PeerTransform>& list) {
    for (const PeerTransform& t : list) {
        std::string line = "transform " + std::to_string(t.sec) + " " + std::to_string(t.nanosec) +
                           " " + t.frame_id + " " + t.child_frame_id;
        for (double v : t.values) {
            line += " " + hex(v);
        }
        printLine(line);
    }
}

// A participant on domain that stays on 127.0.0.1.
fdds::DomainParticipant* loopbackParticipant(int domain,
                                             fdds::DomainParticipantListener* listener) {
    fdds::DomainParticipantQos qos;
    qos.transport().use_builtin_transports = false;
    auto udp = std::make_shared<eprosima::fastdds::rtps::UDPv4TransportDescriptor>();
    udp->interfaceWhiteList.push_back("127.0.0.1");
    qos.transport().user_transports.push_back(udp);
    // The metatraffic ports of the first participants on the domain, as
    // the standard port mapping gives them.
    for (int id = 0; id < 20; ++id) {
        rtps::Locator_t peer;
        eprosima::fastrtps::rtps::IPLocator::setIPv4(peer, 127, 0, 0, 1);
        peer.port = static_cast<std::uint32_t>(7400 + 250 * domain + 10 + 2 * id);
        qos.wire_protocol().builtin.initialPeersList.push_back(peer);
    }
    // Discovery callbacks only: with a status mask the participant's
    // listener would take the readers' data callbacks.
    return fdds::DomainParticipantFactory::get_instance()->create_participant(
        domain, qos, listener, fdds::StatusMask::none());
}

// Waits up to ms for SIGTERM or SIGINT; true when one came.
bool signalCame(int ms) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    const timespec wait{0, ms * 1000000L};
    return sigtimedwait(&set, nullptr, &wait) > 0;
}

void waitForSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    int number = 0;
    sigwait(&set, &number);
}

fdds::DataWriterQos writerQos() {
    fdds::DataWriterQos qos = fdds::DATAWRITER_QOS_DEFAULT;
    qos.reliability().kind = fdds::BEST_EFFORT_RELIABILITY_QOS;
    qos.durability().kind = fdds::VOLATILE_DURABILITY_QOS;
    qos.history().kind = fdds::KEEP_LAST_HISTORY_QOS;
    qos.history().depth = 5;
    return qos;
}

// Subscribes to topic_name with type and qos, printing through printer,
// until a signal comes.
int subscribeWith(int domain, const std::string& topic_name, fdds::TopicDataType* type_data,
                  const fdds::DataReaderQos& qos, fdds::DataReaderListener* printer) {
    DiscoveryPrinter discovery(topic_name);
    fdds::DomainParticipant* pp = loopbackParticipant(domain, &discovery);
    if (!pp) {
        std::fprintf(stderr, "cannot create a participant\n");
        return 1;
    }
    fdds::TypeSupport type(type_data);
    type.register_type(pp);
    fdds::Topic* topic =
        pp->create_topic(topic_name, type.get_type_name(), fdds::TOPIC_QOS_DEFAULT);
    fdds::Subscriber* sub = pp->create_subscriber(fdds::SUBSCRIBER_QOS_DEFAULT);
    fdds::DataReader* reader = sub->create_datareader(topic, qos, printer);
    if (!topic || !reader) {
        std::fprintf(stderr, "cannot subscribe to %s\n", topic_name.c_str());
        return 1;
    }
    progress("ready");
    waitForSignal();
    sub->delete_datareader(reader);
    pp->delete_contained_entities();
    fdds::DomainParticipantFactory::get_instance()->delete_participant(pp);
    return 0;
}

int subscribe(int domain, const std::string& topic_name, bool reliable) {
    fdds::DataReaderQos qos = fdds::DATAREADER_QOS_DEFAULT;
    qos.reliability().kind =
        reliable ? fdds::RELIABLE_RELIABILITY_QOS : fdds::BEST_EFFORT_RELIABILITY_QOS;
    qos.durability().kind = fdds::VOLATILE_DURABILITY_QOS;
    qos.history().kind = fdds::KEEP_LAST_HISTORY_QOS;
    qos.history().depth = 100;
    SamplePrinter<PeerScan> printer([](const PeerScan& s) { printLine(scanLine(s)); });
    return subscribeWith(domain, topic_name, new LaserScanType(LaserScanType::Good), qos, &printer);
}

int subscribeTransforms(int domain, const std::string& topic_name) {
    fdds::DataReaderQos qos = fdds::DATAREADER_QOS_DEFAULT;
    qos.reliability().kind = fdds::RELIABLE_RELIABILITY_QOS;
    qos.durability().kind = fdds::TRANSIENT_LOCAL_DURABILITY_QOS;
    qos.history().kind = fdds::KEEP_LAST_HISTORY_QOS;
    qos.history().depth = 1;
    SamplePrinter<std::vector<PeerTransform>> printer(printTransforms);
    return subscribeWith(domain, topic_name, new TfMessageType(), qos, &printer);
}

// A writer of its own participant: type support and topic names are per
// participant, and the garbage and foreign writers need the same topic
// name with another type behind it.
struct Writer {
    fdds::DomainParticipant* pp = nullptr;
    fdds::DataWriter* writer = nullptr;
    Writer(int domain, const std::string& topic_name, fdds::TopicDataType* type_data) {
        pp = loopbackParticipant(domain, nullptr);
        if (!pp) {
            return;
        }
        fdds::TypeSupport type(type_data);
        type.register_type(pp);
        fdds::Topic* topic =
            pp->create_topic(topic_name, type.get_type_name(), fdds::TOPIC_QOS_DEFAULT);
        fdds::Publisher* pub = pp->create_publisher(fdds::PUBLISHER_QOS_DEFAULT);
        writer = topic && pub ? pub->create_datawriter(topic, writerQos()) : nullptr;
    }
    ~Writer() {
        if (pp) {
            pp->delete_contained_entities();
            fdds::DomainParticipantFactory::get_instance()->delete_participant(pp);
        }
    }
    bool matched() const {
        fdds::PublicationMatchedStatus status;
        return writer &&
               writer->get_publication_matched_status(status) == ReturnCode_t::RETCODE_OK &&
               status.current_count > 0;
    }
};

int publish(int domain, const std::string& topic_name, int count, bool bad, bool garbage,
            const std::string& foreign_topic) {
    Writer good(domain, topic_name, new LaserScanType(LaserScanType::Good));
    std::unique_ptr<Writer> broken;
    std::unique_ptr<Writer> foreign;
    if (garbage) {
        broken =
            std::make_unique<Writer>(domain, topic_name, new LaserScanType(LaserScanType::Garbage));
    }
    if (!foreign_topic.empty()) {
        foreign = std::make_unique<Writer>(domain, foreign_topic, new StringType());
    }
    if (!good.writer || (broken && !broken->writer) || (foreign && !foreign->writer)) {
        std::fprintf(stderr, "cannot publish on %s\n", topic_name.c_str());
        return 1;
    }
    progress("ready");
    while (!good.matched() || (broken && !broken->matched())) {
        if (signalCame(10)) {
            return 0;
        }
    }
    progress("matched 1");
    std::string text = "not a scan";
    for (int k = 1; k <= count; ++k) {
        PeerScan s = pyxtest::peerScan(k);
        if (broken) {
            broken->writer->write(&s);
        }
        good.writer->write(&s);
        if (foreign) {
            foreign->writer->write(&text);
        }
        if (bad) {
            s.intensities.resize(5);
            good.writer->write(&s);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    progress("published " + std::to_string(count));
    waitForSignal();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Taken with sigwait, on every thread.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    if (argc < 4) {
        std::fprintf(stderr, "usage: see the comment at the top of FastDdsPeer.cpp\n");
        return 2;
    }
    const std::string mode = argv[1];
    const int domain = std::atoi(argv[2]);
    const std::string topic = argv[3];
    if (mode == "subscribe") {
        return subscribe(domain, topic, argc > 4 && std::strcmp(argv[4], "--reliable") == 0);
    }
    if (mode == "subscribe-tf") {
        return subscribeTransforms(domain, topic);
    }
    if (mode == "publish" && argc >= 5) {
        bool bad = false;
        bool garbage = false;
        std::string foreign;
        for (int i = 5; i < argc; ++i) {
            const std::string a = argv[i];
            bad = bad || a == "--bad";
            garbage = garbage || a == "--garbage";
            if (a == "--foreign" && i + 1 < argc) {
                foreign = argv[++i];
            }
        }
        return publish(domain, topic, std::atoi(argv[4]), bad, garbage, foreign);
    }
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}
