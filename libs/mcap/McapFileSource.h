#ifndef VLO_MCAP_FILE_SOURCE_H
#define VLO_MCAP_FILE_SOURCE_H

#include <string>
#include <vector>

#include "mcap/McapScanIndex.h"
#include "scan/ScanPlayer.h"

namespace vlo {

// The scans of an MCAP file played as a source (ScanPlayer: pace, pause,
// seek, step, loop, as fast as possible; the timeline's figures).
//
// open() lists the scans by time (McapScanIndex), from the message indexes
// where the file has them; start() opens the file first when open() was not
// called. Several scan channels play together in time order, each scan
// carrying its topic as sensor_id; Options::topic picks one.
//
// Threads: as ScanPlayer's; scanChannels() and damage() from any thread
// once open() returned.
class McapFileSource : public ScanPlayer {
public:
    struct Options : ScanPlayer::Options {
        std::string topic;  // the one channel to play; empty: every scan channel
        McapReader::Options reader;
    };

    McapFileSource(std::string path, Options options);
    explicit McapFileSource(std::string path);
    ~McapFileSource() override;

    // Lists the scans. False (failure(): FileDamaged, or Other when the
    // file cannot be read at all) when the file cannot be played. A file
    // read in part plays what is whole; damage() says what was refused.
    // progress: as McapReader's; may be empty.
    bool open(const McapReader::Progress& progress = {});
    // Every scan channel of the file (after open), chosen or not: for a
    // choice of channel.
    const std::vector<McapScanIndex::ScanChannel>& scanChannels() const {
        return index_.scanChannels();
    }
    // The sensors that play, each with its frame and, where the file holds
    // a transform to that frame, its pose (McapScanIndex::sensors()). After
    // open().
    const std::vector<McapSensorFrames::Sensor>& sensors() const { return index_.sensors(); }
    // The file has a channel of transforms between frames
    // ("foxglove.FrameTransform", "tf2_msgs/msg/TFMessage"): its scan
    // channels are of sensors placed on one robot. After open().
    bool carriesTransforms() const { return carriesTransforms(index_.reader()); }
    // The same for any file open in reader.
    static bool carriesTransforms(const McapReader& reader);
    // What of the file was refused, with its reason (the cut found at open,
    // else the first scan that did not decode); empty when it was whole.
    std::string damage() const;

    bool start() override;

private:
    std::string path_;
    Options options_;
    McapScanIndex index_;  // the delivery thread's while running
    bool opened_ = false;
    std::string open_damage_;
};

}  // namespace vlo

#endif
