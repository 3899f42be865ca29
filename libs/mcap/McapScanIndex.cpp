/*
 * Turns the message list of an MCAP reader into a time-ordered list of scans and decodes them one
 * at a time. Both ways of opening end in the same build step, which indexes the file, picks the
 * channels, numbers and sorts the entries, then looks up sensor frames and transforms. Later
 * requests go from an entry to its channel and share one message buffer. A failure that ends the
 * open goes to status_; a partial loss goes to damage_, where the first one stays.
 */
#include "mcap/McapScanIndex.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>

namespace vlo {

McapScanIndex::McapScanIndex() = default;
McapScanIndex::~McapScanIndex() = default;

bool McapScanIndex::open(const std::string& path, const std::string& topic,
                         const McapReader::Options& options, const McapReader::Progress& progress) {
    if (!file_.open(path)) {
        entries_.clear();
        scan_channels_.clear();
        damage_ = McapStatus();
        status_ = McapStatus::failure(McapStatus::ReadFailed, file_.what());
        return false;
    }
    return open(&file_, topic, options, progress);
}

bool McapScanIndex::open(ByteSource* source, const std::string& topic,
                         const McapReader::Options& options, const McapReader::Progress& progress) {
    entries_.clear();
    scan_channels_.clear();
    damage_ = McapStatus();
    status_ = reader_.open(source, options);
    if (!status_.ok()) {
        return false;
    }
    return build(topic, progress);
}

bool McapScanIndex::build(const std::string& topic, const McapReader::Progress& progress) {
    topic_ = topic;
    std::vector<McapReader::MessageRef> refs;
    damage_ = reader_.index(refs, progress);
    // Ends the open only when reading failed and nothing was listed. A damaged or cut file goes on
    // with what it has, even with no messages. The reason moves to status_ and damage_ is reset,
    // so it is not reported in both.
    if (damage_.code == McapStatus::ReadFailed && refs.empty()) {
        status_ = damage_;
        damage_ = McapStatus();
        return false;
    }
    for (const McapReader::Channel& c : reader_.channels()) {
        const McapReader::Schema* schema = reader_.schema(c.schema_id);
        const ScanMessageDecoder::Kind kind =
            ScanMessageDecoder::kindOf(schema ? schema->name : std::string(), c.message_encoding);
        if (kind != ScanMessageDecoder::None) {
            scan_channels_.push_back({c.id, c.topic, kind, 0, ScanChannelMetadata()});
            scan_channels_.back().description.read(c.metadata);
        }
    }
    // Our own files' channels by the places of their sensors, whatever
    // the order of their records; the others after them, in file order.
    std::stable_sort(scan_channels_.begin(), scan_channels_.end(),
                     [this](const ScanChannel& a, const ScanChannel& b) {
                         // A negative place means none and becomes the largest value, so those
                         // channels sort last. Places -1, 1, 0 come out as 0, 1, -1.
                         const auto place = [this](const ScanChannel& c) {
                             const McapReader::Channel* rc = reader_.channel(c.id);
                             const long long p =
                                 rc ? ScanChannelMetadata::placeOf(rc->metadata) : -1;
                             return p < 0 ? std::numeric_limits<long long>::max() : p;
                         };
                         return place(a) < place(b);
                     });
    // Counted over all refs before a topic is chosen, so channels that are not chosen get their
    // number too. A channel without messages gets 0 from the map's default.
    std::map<std::uint16_t, std::size_t> counts;
    for (const McapReader::MessageRef& ref : refs) {
        ++counts[ref.channel_id];
    }
    for (ScanChannel& c : scan_channels_) {
        c.scans = counts[c.id];
    }
    // Ids rather than one channel, as several channels can share a topic. A chosen channel without
    // messages still counts, so an open can succeed with no entries.
    std::vector<std::uint16_t> chosen;
    for (const ScanChannel& c : scan_channels_) {
        if (topic.empty() || c.topic == topic) {
            chosen.push_back(c.id);
        }
    }
    if (chosen.empty()) {
        const std::string why = !damage_.ok() ? " (" + damage_.what + ")" : std::string();
        status_ = McapStatus::failure(
            McapStatus::Damaged, topic.empty()
                                     ? "the file holds no scan channel" + why
                                     : "the file holds no scan channel \"" + topic + "\"" + why);
        return false;
    }
    // Ordinals must be given here, while refs are still in file order. Two messages of one channel
    // with times 30 and 10 get 1 and 2, and the sort below then lists them as 2, 1.
    std::map<std::uint16_t, std::uint32_t> ordinals;
    entries_.reserve(refs.size());
    for (const McapReader::MessageRef& ref : refs) {
        if (std::find(chosen.begin(), chosen.end(), ref.channel_id) != chosen.end()) {
            entries_.push_back({ref, ++ordinals[ref.channel_id]});
        }
    }
    // Needs topic_ and the sorted scan_channels_, both set above. Channels with the same topic
    // share a sensor: topics a, b, a give 0, 1, 0.
    sensor_of_channel_.clear();
    const std::vector<std::string> ids = sensorIds();
    for (const ScanChannel& c : scan_channels_) {
        const auto at = std::find(ids.begin(), ids.end(), c.topic);
        if (at != ids.end()) {
            sensor_of_channel_.emplace_back(c.id, static_cast<std::size_t>(at - ids.begin()));
        }
    }
    // Time order; among equal times, file order.
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        return a.ref.log_time < b.ref.log_time;
    });
    // Comes last because it takes each sensor's earliest entry from the sorted list and uses
    // sensor_of_channel_. It gets all refs, since transforms lie on channels that are not in
    // entries_.
    placeSensors(refs);
    return true;
}

void McapScanIndex::placeSensors(const std::vector<McapReader::MessageRef>& refs) {
    sensors_.clear();
    for (const std::string& id : sensorIds()) {
        sensors_.push_back({id, {}, false, {}, 0, 0, 0});
    }
    // Each sensor's frame from its first scan: one message read per sensor.
    std::vector<bool> tried(sensors_.size(), false);
    // left counts the sensors not tried yet, so the loop normally stops early; a sensor without
    // messages makes it run through all entries.
    for (std::size_t i = 0, left = sensors_.size(); i < entries_.size() && left > 0; ++i) {
        const std::size_t k = sensorOf(i);
        const ScanChannel* channel = channelOf(entries_[i].ref.channel_id);
        if (tried[k] || channel == nullptr) {
            continue;
        }
        // Marked before the read, so a message that fails is not followed by a try with the
        // sensor's next one.
        tried[k] = true;
        --left;
        std::string why;
        if (reader_.message(entries_[i].ref, message_).ok()) {
            ScanMessageDecoder(channel->kind)
                .frameId(message_.data.data(), message_.data.size(), sensors_[k].frame_id, &why);
        }
    }
    std::vector<McapReader::MessageRef> transforms;
    for (const McapReader::MessageRef& ref : refs) {
        const McapReader::Channel* c = reader_.channel(ref.channel_id);
        const McapReader::Schema* schema = c ? reader_.schema(c->schema_id) : nullptr;
        if (schema &&
            McapSensorFrames::kindOf(schema->name, c->message_encoding) != McapSensorFrames::None) {
            transforms.push_back(ref);
        }
    }
    std::string damage;
    McapSensorFrames::place(reader_, transforms, sensors_, &damage);
    if (!damage.empty() && damage_.ok()) {
        damage_ = McapStatus::failure(McapStatus::Damaged, damage);
    }
}

const McapScanIndex::ScanChannel* McapScanIndex::channelOf(std::uint16_t id) const {
    for (const ScanChannel& c : scan_channels_) {
        if (c.id == id) {
            return &c;
        }
    }
    return nullptr;
}

// The entries were sorted by the unsigned log time, so clamped values still never decrease with i.
std::int64_t McapScanIndex::timeNs(std::size_t i) const {
    const std::uint64_t t = entries_[i].ref.log_time;
    // Beyond 2262: clamped, the scans' times are signed.
    return t > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(t);
}

// Keeps the first occurrence of each topic in scan_channels_ order. sensors_ and
// sensor_of_channel_ are both built from this order, so their indexes agree.
std::vector<std::string> McapScanIndex::sensorIds() const {
    std::vector<std::string> ids;
    for (const ScanChannel& c : scan_channels_) {
        if ((topic_.empty() || c.topic == topic_) &&
            std::find(ids.begin(), ids.end(), c.topic) == ids.end()) {
            ids.push_back(c.topic);
        }
    }
    return ids;
}

std::size_t McapScanIndex::sensorOf(std::size_t i) const {
    const std::uint16_t channel = entries_[i].ref.channel_id;
    for (const auto& [id, sensor] : sensor_of_channel_) {
        if (id == channel) {
            return sensor;
        }
    }
    // Not reached for entries made by build(): each one's channel was chosen by the same topic
    // test that sensorIds() uses.
    return 0;
}

ScanPtr McapScanIndex::scan(std::size_t i, std::string* error) {
    std::string why;
    // Stands for a bad index and for a decoding failure; a failed read replaces it with the
    // reader's own code.
    McapStatus::Code code = McapStatus::Damaged;
    if (i >= entries_.size()) {
        why = "no scan " + std::to_string(i);
    } else {
        const Entry& e = entries_[i];
        const McapStatus s = reader_.message(e.ref, message_);
        const ScanChannel* channel = channelOf(e.ref.channel_id);
        if (!s.ok()) {
            why = s.what;
            code = s.code;
        } else if (channel != nullptr) {
            auto scan = std::make_shared<Scan>();
            const ScanMessageDecoder decoder(channel->kind);
            if (decoder.decode(message_.data.data(), message_.data.size(), *scan, &why)) {
                // Needs the decoded scan, so it follows decode(). The id, sequence and time are
                // set after both and replace whatever those steps left there.
                channel->description.apply(*scan);
                scan->sensor_id = channel->topic;
                scan->sequence = message_.sequence != 0 ? message_.sequence : e.ordinal;
                scan->host_time_ns = timeNs(i);
                return scan;
            }
            // The number here counts from 1: i = 4 is reported as scan 5. The decoder's reason is
            // read before why is overwritten, so it ends the new text.
            why = "scan " + std::to_string(i + 1) + " on " + channel->topic +
                  " does not decode: " + why;
        }
    }
    if (damage_.ok()) {
        damage_ = McapStatus::failure(code, why);
    }
    if (error != nullptr) {
        *error = why;
    }
    return nullptr;
}

}  // namespace vlo
