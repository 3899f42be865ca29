#ifndef VLO_MCAP_SCAN_INDEX_H
#define VLO_MCAP_SCAN_INDEX_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mcap/FileByteSource.h"
#include "mcap/McapReader.h"
#include "mcap/McapSensorFrames.h"
#include "mcap/ScanChannelMetadata.h"
#include "mcap/ScanMessageDecoder.h"
#include "scan/Scan.h"
#include "scan/ScanArchive.h"

namespace vlo {

// The scans of an MCAP file in time order: every message of its scan
// channels (ScanMessageDecoder says which channels carry scans), listed at
// open() and decoded one by one on request. The core of McapFileSource and
// of pyx-capture's conversions.
//
// Memory: 32 bytes per scan for the list (and 24 more while open() runs),
// one unpacked chunk, and the scan being decoded; never the file.
//
// A scan's fields: sensor_id is its channel's topic; sequence the message's
// sequence number, or its place among its channel's messages (1, 2, ...)
// where the writer left the numbers 0; host_time_ns the message's log time;
// the rest from the message (ScanMessageDecoder), put on the sensor's steps
// where the channel's metadata describes them (ScanChannelMetadata).
//
// Threads: one thread at a time per object.
class McapScanIndex : public ScanArchive {
public:
    struct ScanChannel {
        std::uint16_t id = 0;
        std::string topic;
        ScanMessageDecoder::Kind kind = ScanMessageDecoder::None;
        std::size_t scans = 0;  // messages on it
        // The sensor's geometry and settings where the writer kept them in
        // the channel's metadata (this project's files); its scans are
        // then put on their steps (ScanChannelMetadata::apply()).
        ScanChannelMetadata description;
    };

    McapScanIndex();
    ~McapScanIndex() override;
    McapScanIndex(const McapScanIndex&) = delete;
    McapScanIndex& operator=(const McapScanIndex&) = delete;

    // Opens path and lists its scans: of the channel named topic, or of
    // every scan channel when topic is empty. progress may be empty.
    //
    // False (with status()) when nothing could be read: not an MCAP file,
    // no scan channel (or none named topic), unreadable. A file read in
    // part (cut off, damaged) opens with what is whole, and damage() says
    // what was refused.
    bool open(const std::string& path, const std::string& topic = {},
              const McapReader::Options& options = McapReader::Options(),
              const McapReader::Progress& progress = {});
    // The same over any bytes (tests, fuzzing): source must outlive this.
    bool open(ByteSource* source, const std::string& topic = {},
              const McapReader::Options& options = McapReader::Options(),
              const McapReader::Progress& progress = {});

    // Why open() failed, or (Ok) nothing.
    const McapStatus& status() const { return status_; }
    // What of the file could not be read, once, with its reason; Ok when
    // it was read whole. Also the first scan that did not decode.
    const McapStatus& damage() const { return damage_; }

    // Every scan channel of the file, also those not chosen: this
    // project's in the order of their sensors (ScanChannelMetadata's
    // place), then the others in file order.
    const std::vector<ScanChannel>& scanChannels() const { return scan_channels_; }
    const McapReader& reader() const { return reader_; }

    std::size_t size() const override { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // Log time of scan i [ns since the Unix epoch]; i < size().
    std::int64_t timeNs(std::size_t i) const override;

    // Decodes scan i (< size()); null when it does not decode: *error says
    // why (the first such failure is kept in damage() as well).
    ScanPtr scan(std::size_t i, std::string* error) override;
    ScanPtr scan(std::size_t i) { return scan(i, nullptr); }
    // Each chosen channel's sensor (sensor_id its topic, in the order of
    // sensorIds()) with its frame and, where the file holds a transform to
    // that frame, its place (McapSensorFrames). A transform that could not
    // be read is said in damage() too.
    const std::vector<McapSensorFrames::Sensor>& sensors() const { return sensors_; }
    // The topics of the chosen scan channels.
    std::vector<std::string> sensorIds() const override;
    std::size_t sensorOf(std::size_t i) const override;

private:
    struct Entry {
        McapReader::MessageRef ref;
        std::uint32_t ordinal;  // its place on its channel, 1, 2, ...
    };
    bool build(const std::string& topic, const McapReader::Progress& progress);
    void placeSensors(const std::vector<McapReader::MessageRef>& refs);
    const ScanChannel* channelOf(std::uint16_t id) const;
    std::string topic_;  // the channel chosen; empty: all
    // Each chosen channel's place in sensorIds(), by channel id.
    std::vector<std::pair<std::uint16_t, std::size_t>> sensor_of_channel_;

    FileByteSource file_;
    McapReader reader_;
    McapStatus status_;
    McapStatus damage_;
    std::vector<ScanChannel> scan_channels_;
    std::vector<McapSensorFrames::Sensor> sensors_;
    std::vector<Entry> entries_;
    McapReader::Message message_;  // reused
};

}  // namespace vlo

#endif
