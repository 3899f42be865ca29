#ifndef VLO_DDS_PARTICIPANT_H
#define VLO_DDS_PARTICIPANT_H

#include <dds/dds.h>

#include <string>

namespace vlo {

// One DDS domain participant of this library (Cyclone DDS, in the
// configuration the environment gives it: CYCLONEDDS_URI, else its
// defaults) and one topic under it (a LaserScan one unless told). Deleting the participant
// deletes every entity made under it. For the library's own classes; the
// public headers keep DDS out.
//
// Threads: create() and the destructor on the owner's thread; handle() from
// any thread while the object lives.
class DdsParticipant {
public:
    DdsParticipant() = default;
    ~DdsParticipant();
    DdsParticipant(const DdsParticipant&) = delete;
    DdsParticipant& operator=(const DdsParticipant&) = delete;

    // The participant on domain and the LaserScan topic dds_topic. False
    // with *why ("cannot join DDS domain 3: ...").
    bool create(int domain, const std::string& dds_topic, std::string* why);
    // The same with a topic of another type: type is idlc's descriptor of
    // it (not null).
    bool create(int domain, const dds_topic_descriptor_t* type, const std::string& dds_topic,
                std::string* why);
    dds_entity_t handle() const { return participant_; }
    dds_entity_t topic() const { return topic_; }

    // The QoS of a LaserScan writer or reader: ROS 2's sensor data
    // (best effort, volatile, keep last 5) or, when reliable, the same with
    // reliable delivery; plain CDR (XCDR1) only. The caller deletes it.
    static dds_qos_t* laserScanQos(bool reliable);
    // The QoS of ROS 2's static transforms ("/tf_static"): reliable,
    // transient local, keep last 1, so that a reader that comes later
    // still gets the last message; plain CDR. The caller deletes it.
    static dds_qos_t* staticTransformQos();
    // "dds_create_writer failed: Bad parameter" from a DDS return code.
    static std::string failure(const char* call, dds_return_t rc);

private:
    dds_entity_t participant_ = 0;
    dds_entity_t topic_ = 0;
};

}  // namespace vlo

#endif
