/*
 * Collects the link statistics snapshots of a recording and picks out those of one topic's sensor.
 * read() opens the source, has the reader list its messages, and decodes only those on channels
 * for which it made a decoder, appending to one list that it finally sorts by host time. Failures
 * after the index stage do not fail the read: the first reason is kept in damage_. forChannel()
 * filters the list that the last read() left.
 */
#include "mcap/McapLinkStats.h"

#include <algorithm>
#include <map>

#include "mcap/LinkStatsDecoder.h"

namespace vlo {

McapLinkStats::McapLinkStats() = default;
McapLinkStats::~McapLinkStats() = default;

bool McapLinkStats::read(const std::string& path, const McapReader::Progress& progress) {
    if (!file_.open(path)) {
        snapshots_.clear();
        damage_.clear();
        status_ = McapStatus::failure(McapStatus::ReadFailed, file_.what());
        return false;
    }
    return read(&file_, McapReader::Options(), progress);
}

bool McapLinkStats::read(ByteSource* source, const McapReader::Options& options,
                         const McapReader::Progress& progress) {
    snapshots_.clear();
    damage_.clear();
    status_ = reader_.open(source, options);
    if (!status_.ok()) {
        return false;
    }
    std::vector<McapReader::MessageRef> refs;
    const McapStatus indexed = reader_.index(refs, progress);
    // An index that fails part way still leaves the references found before the failure, so only a
    // failed read with nothing listed ends here. Other failures go on and are told through
    // damage_.
    if (indexed.code == McapStatus::ReadFailed && refs.empty()) {
        status_ = indexed;
        return false;
    }
    damage_ = indexed.what;
    std::map<std::uint16_t, LinkStatsDecoder> decoders;  // by channel id
    for (const McapReader::Channel& c : reader_.channels()) {
        const McapReader::Schema* schema = reader_.schema(c.schema_id);
        const LinkStatsDecoder::Kind kind =
            LinkStatsDecoder::kindOf(schema ? schema->name : std::string(), c.message_encoding);
        if (kind != LinkStatsDecoder::None) {
            decoders[c.id] = LinkStatsDecoder(kind);
        }
    }
    McapReader::Message message;
    std::uint32_t chunk = McapReader::MessageRef::kNoChunk;
    for (std::size_t i = 0; i < refs.size(); ++i) {
        const McapReader::MessageRef& ref = refs[i];
        const auto decoder = decoders.find(ref.channel_id);
        // Skipping before message() matters: a chunk with no wanted message is not unpacked in
        // this loop.
        if (decoder == decoders.end()) {
            continue;
        }
        // Each new chunk is unpacked whole: the time it takes is where a
        // caller may end the read.
        if (ref.chunk != chunk) {
            chunk = ref.chunk;
            if (progress && !progress(i, refs.size())) {
                break;
            }
        }
        const McapStatus read = reader_.message(ref, message);
        std::string why;
        if (!read.ok()) {
            why = read.what;
        } else if (!decoder->second.decode(message.data.data(), message.data.size(),
                                           message.log_time, snapshots_, &why)) {
            why = "a link statistics message at " + std::to_string(message.log_time) +
                  " ns does not decode: " + why;
        }
        // The first reason wins, and one from the index comes before those of single messages.
        if (!why.empty() && damage_.empty()) {
            damage_ = why;
        }
    }
    std::stable_sort(
        snapshots_.begin(), snapshots_.end(),
        [](const LinkStats& a, const LinkStats& b) { return a.host_time_ns < b.host_time_ns; });
    return true;
}

std::vector<LinkStats> McapLinkStats::forChannel(const std::string& topic) const {
    // "/pyx_1/scan" names the sensor "pyx_1"; "/scan" none.
    const std::size_t from = topic.empty() || topic[0] != '/' ? 0 : 1;
    const std::size_t slash = topic.find('/', from);
    const std::string sensor =
        slash == std::string::npos ? std::string() : topic.substr(from, slash - from);
    std::vector<LinkStats> out;
    bool one_sensor = true;
    for (const LinkStats& s : snapshots_) {
        if (!sensor.empty() && s.sensor_id == sensor) {
            out.push_back(s);
        }
        // front() exists here, since the loop body runs only when there are snapshots.
        one_sensor = one_sensor && s.sensor_id == snapshots_.front().sensor_id;
    }
    // For "/scan" the sensor is empty and nothing matched above, so a file whose snapshots all
    // share one sensor_id gives its whole list, while one with two sensors gives none.
    if (out.empty() && one_sensor) {
        out = snapshots_;
    }
    return out;
}

}  // namespace vlo
