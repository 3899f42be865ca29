#include "ros2/Ros2TopicList.h"

#include <cstring>
#include <map>
#include <utility>

#include "ros2/DdsParticipant.h"
#include "ros2/Ros2Domain.h"
#include "ros2/Ros2Topic.h"
#include "rosmsg/LaserScanMessage.h"

namespace vlo {

namespace {

// Publications read at once; a domain with more shows the first ones.
constexpr int kMostPublications = 4096;

}  // namespace

Ros2TopicList::Ros2TopicList(int domain) : requested_domain_(domain) {}

Ros2TopicList::~Ros2TopicList() = default;

bool Ros2TopicList::open() {
    if (!Ros2Domain::resolve(requested_domain_, domain_, &what_)) {
        return false;
    }
    // The participant's LaserScan topic is never used; creating it costs
    // nothing and keeps one way of joining a domain.
    participant_ = std::make_unique<DdsParticipant>();
    if (!participant_->create(domain_, "rt/scan", &what_)) {
        participant_.reset();
        return false;
    }
    publications_ = dds_create_reader(participant_->handle(), DDS_BUILTIN_TOPIC_DCPSPUBLICATION,
                                      nullptr, nullptr);
    if (publications_ < 0) {
        what_ = "cannot follow discovery on domain " + std::to_string(domain_) + ": " +
                DdsParticipant::failure("dds_create_reader", publications_);
        participant_.reset();
        return false;
    }
    return true;
}

std::vector<Ros2TopicList::Topic> Ros2TopicList::topics(bool laser_scans_only) const {
    std::vector<Topic> list;
    if (!participant_) {
        return list;
    }
    std::vector<void*> samples(kMostPublications, nullptr);
    std::vector<dds_sample_info_t> infos(kMostPublications);
    // Read, not take: the reader keeps the latest sample of each publication
    // for the next call, and drops those of publications that ended.
    const dds_return_t n = dds_read_mask(
        publications_, samples.data(), infos.data(), kMostPublications, kMostPublications,
        DDS_ANY_SAMPLE_STATE | DDS_ANY_VIEW_STATE | DDS_ALIVE_INSTANCE_STATE);
    std::map<std::pair<std::string, std::string>, Topic> found;
    for (dds_return_t i = 0; i < n; ++i) {
        const auto* pub = static_cast<const dds_builtintopic_endpoint_t*>(samples[i]);
        if (!infos[i].valid_data || pub->topic_name == nullptr || pub->type_name == nullptr) {
            continue;
        }
        Topic t;
        t.dds_name = pub->topic_name;
        t.type = pub->type_name;
        t.laser_scan = std::strcmp(pub->type_name, LaserScanMessage::DdsTypeName) == 0;
        if (!Ros2Topic::fromDds(t.dds_name, t.name) || (laser_scans_only && !t.laser_scan)) {
            continue;
        }
        Topic& entry = found.emplace(std::make_pair(t.name, t.type), t).first->second;
        ++entry.publishers;
    }
    if (n > 0) {
        dds_return_loan(publications_, samples.data(), n);
    }
    for (auto& kv : found) {
        list.push_back(kv.second);
    }
    return list;
}

}  // namespace vlo
