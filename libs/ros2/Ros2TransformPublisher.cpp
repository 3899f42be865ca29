/*
 * Writes a list of transforms as one message to the static transform topic, on the caller's
 * thread. The first publish() joins the domain and creates the writer; later calls reuse both
 * until close(), after which publish() can join again. Frame names and the list itself are only
 * lent to DDS for the duration of a write.
 */
#include "ros2/Ros2TransformPublisher.h"

#include "TransformTypes.h"
#include "ros2/DdsParticipant.h"
#include "ros2/Ros2Domain.h"

namespace vlo {

namespace {

// Topic with "rt" in front; the two must change together.
constexpr const char* kDdsTopic = "rt/tf_static";

// The DDS form of the transforms: it borrows their frame names, so it is
// only good while they live unchanged.
std::vector<geometry_msgs_msg_dds__TransformStamped_> borrow(
    const std::vector<TfMessageCdr::Transform>& transforms) {
    std::vector<geometry_msgs_msg_dds__TransformStamped_> out(transforms.size());
    for (std::size_t i = 0; i < transforms.size(); ++i) {
        const TfMessageCdr::Transform& t = transforms[i];
        geometry_msgs_msg_dds__TransformStamped_& s = out[i];
        s.header.stamp.sec = t.sec;
        s.header.stamp.nanosec = t.nanosec;
        // The writer only reads them.
        s.header.frame_id = const_cast<char*>(t.frame_id.c_str());
        s.child_frame_id = const_cast<char*>(t.child_frame_id.c_str());
        s.transform.translation.x = t.translation[0];
        s.transform.translation.y = t.translation[1];
        s.transform.translation.z = t.translation[2];
        // Quaternion order is x, y, z, w, so no rotation is {0, 0, 0, 1}.
        s.transform.rotation.x = t.rotation[0];
        s.transform.rotation.y = t.rotation[1];
        s.transform.rotation.z = t.rotation[2];
        s.transform.rotation.w = t.rotation[3];
    }
    return out;
}

}  // namespace

const char* const Ros2TransformPublisher::Topic = "/tf_static";

Ros2TransformPublisher::Ros2TransformPublisher() = default;

Ros2TransformPublisher::~Ros2TransformPublisher() {
    close();
}

bool Ros2TransformPublisher::publish(const std::vector<TfMessageCdr::Transform>& transforms,
                                     int domain) {
    what_.clear();
    // domain counts only while not joined: after a publish to domain 3, a call with 5 still writes
    // to 3 until close().
    if (!participant_) {
        int resolved = 0;
        // Held locally until the writer exists, so a failed attempt leaves participant_ null and
        // the next call tries again from the start.
        auto participant = std::make_unique<DdsParticipant>();
        if (!Ros2Domain::resolve(domain, resolved, &what_) ||
            !participant->create(resolved, &tf2_msgs_msg_dds__TFMessage__desc, kDdsTopic, &what_)) {
            return false;
        }
        dds_qos_t* qos = DdsParticipant::staticTransformQos();
        writer_ = dds_create_writer(participant->handle(), participant->topic(), qos, nullptr);
        dds_delete_qos(qos);
        if (writer_ < 0) {
            what_ = std::string("cannot publish on ") + kDdsTopic + ": " +
                    DdsParticipant::failure("dds_create_writer", writer_);
            writer_ = 0;
            return false;
        }
        participant_ = std::move(participant);
        domain_ = resolved;
    }
    // Must outlive dds_write(), as the sample points into it. An empty list is still written, as a
    // message with no transforms.
    std::vector<geometry_msgs_msg_dds__TransformStamped_> list = borrow(transforms);
    tf2_msgs_msg_dds__TFMessage_ sample{};
    sample.transforms._buffer = list.data();
    sample.transforms._length = sample.transforms._maximum =
        static_cast<std::uint32_t>(list.size());
    sample.transforms._release = false;
    const dds_return_t rc = dds_write(writer_, &sample);
    // A failed write keeps the participant and writer, so the caller can simply publish again.
    if (rc < 0) {
        what_ = std::string("publishing on ") + kDdsTopic + " failed: " + dds_strretcode(rc);
        return false;
    }
    return true;
}

void Ros2TransformPublisher::close() {
    participant_.reset();
    writer_ = 0;
}

int Ros2TransformPublisher::subscribers() const {
    dds_publication_matched_status_t status{};
    // Testing participant_ first keeps an unset writer_ away from DDS. 0 can thus mean no
    // subscriber, not joined, or a failed query.
    if (!participant_ || dds_get_publication_matched_status(writer_, &status) < 0) {
        return 0;
    }
    return static_cast<int>(status.current_count);
}

}  // namespace vlo
