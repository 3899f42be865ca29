/*
 * Joins a DDS domain, makes one topic there and builds the QoS sets for writers and readers.
 * create() makes the participant first because the topic is made under it, and the destructor
 * deletes just the participant. Both handles use 0 for none, so the negative code of a failed call
 * is turned into text first and then cleared.
 */
#include "ros2/DdsParticipant.h"

#include "LaserScanTypes.h"

namespace vlo {

DdsParticipant::~DdsParticipant() {
    // 0 means that create() never ran or could not join, so there is nothing to delete.
    if (participant_ > 0) {
        dds_delete(participant_);
    }
}

bool DdsParticipant::create(int domain, const std::string& dds_topic, std::string* why) {
    return create(domain, &sensor_msgs_msg_dds__LaserScan__desc, dds_topic, why);
}

bool DdsParticipant::create(int domain, const dds_topic_descriptor_t* type,
                            const std::string& dds_topic, std::string* why) {
    participant_ = dds_create_participant(static_cast<dds_domainid_t>(domain), nullptr, nullptr);
    if (participant_ < 0) {
        *why = "cannot join DDS domain " + std::to_string(domain) + ": " +
               failure("dds_create_participant", participant_) +
               " (is CYCLONEDDS_URI a valid configuration?)";
        participant_ = 0;
        return false;
    }
    topic_ = dds_create_topic(participant_, type, dds_topic.c_str(), nullptr, nullptr);
    if (topic_ < 0) {
        *why =
            "cannot create the DDS topic " + dds_topic + ": " + failure("dds_create_topic", topic_);
        topic_ = 0;
        // The participant stays alive although create() fails; the destructor still deletes it.
        return false;
    }
    return true;
}

dds_qos_t* DdsParticipant::laserScanQos(bool reliable) {
    dds_qos_t* qos = dds_create_qos();
    // 100 ms is the longest a reliable write may block while it waits for room.
    dds_qset_reliability(qos, reliable ? DDS_RELIABILITY_RELIABLE : DDS_RELIABILITY_BEST_EFFORT,
                         DDS_MSECS(100));
    dds_qset_durability(qos, DDS_DURABILITY_VOLATILE);
    // With five samples of an instance unread, a sixth pushes out the oldest.
    dds_qset_history(qos, DDS_HISTORY_KEEP_LAST, 5);
    const dds_data_representation_id_t xcdr1 = DDS_DATA_REPRESENTATION_XCDR1;
    dds_qset_data_representation(qos, 1, &xcdr1);
    return qos;
}

dds_qos_t* DdsParticipant::staticTransformQos() {
    dds_qos_t* qos = dds_create_qos();
    dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_MSECS(100));
    dds_qset_durability(qos, DDS_DURABILITY_TRANSIENT_LOCAL);
    dds_qset_history(qos, DDS_HISTORY_KEEP_LAST, 1);
    const dds_data_representation_id_t xcdr1 = DDS_DATA_REPRESENTATION_XCDR1;
    dds_qset_data_representation(qos, 1, &xcdr1);
    return qos;
}

std::string DdsParticipant::failure(const char* call, dds_return_t rc) {
    return std::string(call) + " failed: " + dds_strretcode(rc);
}

}  // namespace vlo
