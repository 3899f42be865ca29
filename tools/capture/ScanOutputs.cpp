/*
 * Opens the outputs a run asks for (ROS 2 topics, an MCAP or text file, a Foxglove server) and
 * connects their sinks to scan sources. open() comes first, then begin(), attachTo() for each
 * source, and detach() or close() at the end. Whether frames_ is empty decides throughout between
 * the single-sensor form and one channel or topic per sensor. The text and file sinks are shared
 * by all sensors; the server and ROS 2 sinks are found by sensor index.
 */
#include "ScanOutputs.h"

#include <QCoreApplication>

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "CaptureOptions.h"
#include "Ros2Output.h"
#include "TextScanSink.h"
#include "foxglove/EpochClock.h"
#include "foxglove/FoxgloveScanSink.h"
#include "foxglove/FoxgloveServer.h"
#include "foxglove/FrameTransformEncoder.h"
#include "foxglove/McapScanSink.h"
#include "foxglove/SensorTransforms.h"
#include "ros2/Ros2TransformPublisher.h"
#include "scan/ScanSource.h"

namespace pyxcapture {

namespace {

// The arguments of the Qt application object that the server needs: the
// program's name only, so that Qt takes none of pyx-capture's options.
int qt_argc = 1;
char qt_name[] = "pyx-capture";
// Kept in static storage because QCoreApplication refers to argc and argv for as long as it lives.
char* qt_argv[] = {qt_name, nullptr};

}  // namespace

ScanOutputs::ScanOutputs() = default;

ScanOutputs::~ScanOutputs() {
    close();
}

// Opens ROS 2 first, then the file or text, then the server, and stops at the first failure with
// the reason in what_. What was opened before the failure stays open until close() or the
// destructor releases it.
bool ScanOutputs::open(const CaptureOptions& opt, vlo::LaserScanEncoder::TimeOf time_of,
                       const std::vector<vlo::SensorFrame>* sensors) {
    time_of_ = std::move(time_of);
    frames_.clear();
    if (sensors != nullptr) {
        frames_ = *sensors;
    }
    // Frames are made up here only for several devices and when the caller gave none. For a single
    // device frames_ stays empty, which selects the single-sensor form below.
    for (std::size_t k = 0; !sensors && opt.devices.size() > 1 && k < opt.devices.size(); ++k) {
        const std::string name = CaptureOptions::sensorName(k);
        frames_.push_back({name, "/" + name + "/scan", name, opt.poseOf(k)});
    }
    if (!openRos2(opt)) {
        return false;
    }
    if (opt.format == CaptureOptions::Mcap) {
        file_ = std::make_unique<vlo::McapScanSink>(time_of_);
        const bool ros2 = opt.mcap_profile == CaptureOptions::Ros2Profile;
        // The links' counters of a live capture, once a second; a
        // conversion has no link of its own to count, and the original's
        // counters belong to the original's times.
        const bool live = opt.recording.empty();
        if (!file_->open(opt.output, ros2 ? vlo::McapScanFile::Ros2 : vlo::McapScanFile::Foxglove,
                         opt.compression, opt.frame_id, frames_, live)) {
            what_ = file_->what();
            file_.reset();
            return false;
        }
    } else if (!opt.serve_only && !openText(opt)) {
        return false;
    }
    return !opt.serve || openServer(opt);
}

bool ScanOutputs::openRos2(const CaptureOptions& opt) {
    ros2_.clear();
    // Runs at least once, so a single sensor without a frame gets its entry at index 0. Without
    // --ros2 the entries are made too, but their sink is null and sinksOf() leaves them out.
    for (std::size_t k = 0; k < std::max<std::size_t>(1, frames_.size()); ++k) {
        ros2_.push_back(std::make_unique<Ros2Output>());
        const bool ok = frames_.empty()
                            ? ros2_.back()->open(opt, opt.ros2_topic, opt.frame_id)
                            : ros2_.back()->open(opt, frames_[k].topic, frames_[k].frame_id);
        if (!ok) {
            what_ = ros2_.back()->what();
            return false;
        }
    }
    transforms_.reset();
    // The poses are sent only when frames_ names the sensors; a lone sensor without a frame has
    // none to place.
    if (opt.ros2 && !frames_.empty()) {
        // Offered from now on to every node that subscribes, also later.
        transforms_ = std::make_unique<vlo::Ros2TransformPublisher>();
        if (!transforms_->publish(vlo::SensorTransforms::of(frames_, vlo::EpochClock::nowNs()))) {
            what_ = "cannot publish the sensors' poses on ROS 2: " + transforms_->what();
            transforms_.reset();
            return false;
        }
    }
    return true;
}

bool ScanOutputs::openText(const CaptureOptions& opt) {
    std::FILE* out = stdout;
    // For standard output text_file_ stays null, so close() never closes stdout.
    if (!opt.toStandardOutput()) {
        text_file_ = std::fopen(opt.output.c_str(), "wb");
        if (!text_file_) {
            what_ = "cannot create " + opt.output + ": " + std::strerror(errno);
            return false;
        }
        output_ = opt.output;
        out = text_file_;
    }
    text_ = std::make_unique<TextScanSink>(out, opt.format == CaptureOptions::JsonLines, output_,
                                           !frames_.empty());
    return true;
}

bool ScanOutputs::openServer(const CaptureOptions& opt) {
    // Created ahead of the server, which needs a Qt application object to exist.
    app_ = std::make_unique<QCoreApplication>(qt_argc, qt_argv);
    server_ = std::make_unique<vlo::FoxgloveServer>();
    const auto scanChannel = [this](const std::string& topic) {
        return server_->addChannel(
            {topic, vlo::LaserScanEncoder::MessageEncoding, vlo::LaserScanEncoder::SchemaName,
             vlo::LaserScanEncoder::schema(), vlo::LaserScanEncoder::SchemaEncoding});
    };
    std::vector<std::uint32_t> channels;
    std::uint32_t transforms = 0;
    // One channel per sensor in the order of frames_, plus a shared one for the transforms. The
    // channels are all added before the server starts.
    if (frames_.empty()) {
        channels.push_back(scanChannel("/scan"));
    } else {
        for (const vlo::SensorFrame& frame : frames_) {
            channels.push_back(scanChannel(frame.topic));
        }
        transforms = server_->addChannel(
            {vlo::FrameTransformEncoder::Topic, vlo::LaserScanEncoder::MessageEncoding,
             vlo::FrameTransformEncoder::SchemaName, vlo::FrameTransformEncoder::schema(),
             vlo::LaserScanEncoder::SchemaEncoding});
    }
    vlo::FoxgloveServer::Options options;
    options.address = opt.listen;
    listen_ = opt.listen;
    options.port = static_cast<std::uint16_t>(opt.serve_port);
    if (!server_->start(options)) {
        what_ = server_->what();
        server_.reset();
        return false;
    }
    // Sinks are made only once the server runs. Entry k belongs to channel k and so to sensor k,
    // the index that sinksOf() uses.
    server_sinks_.clear();
    for (std::size_t k = 0; k < channels.size(); ++k) {
        server_sinks_.push_back(
            frames_.empty()
                ? std::make_unique<vlo::FoxgloveScanSink>(*server_, channels[k], time_of_)
                : std::make_unique<vlo::FoxgloveScanSink>(*server_, channels[k], frames_[k],
                                                          transforms, time_of_));
    }
    return true;
}

std::string ScanOutputs::serverUrl() const {
    if (!server_ || !server_->isRunning()) {
        return std::string();
    }
    // An IPv6 address goes in brackets.
    const bool v6 = listen_.find(':') != std::string::npos;
    return "ws://" + (v6 ? "[" + listen_ + "]" : listen_) + ":" + std::to_string(server_->port());
}

std::string ScanOutputs::ros2Topic() const {
    std::string text;
    for (const auto& ros2 : ros2_) {
        const std::string line = ros2->describe();
        // A line break goes only between two texts that are not empty, so unpublished entries
        // leave no blank lines.
        text += (text.empty() || line.empty() ? "" : "\n") + line;
    }
    // transforms_ exists only when the topics were opened too, so the leading line break always
    // follows their text.
    if (transforms_) {
        text += "\npublishing the poses of " + std::to_string(frames_.size()) + " sensors on " +
                vlo::Ros2TransformPublisher::Topic + " (DDS topic rt" +
                vlo::Ros2TransformPublisher::Topic + ") on ROS 2 domain " +
                std::to_string(transforms_->domain());
    }
    return text;
}

bool ScanOutputs::begin() {
    return !text_ || text_->begin();
}

std::vector<vlo::ScanSink*> ScanOutputs::sinksOf(std::size_t sensor) const {
    // The text first: a reader that went away ends the capture before the
    // scan reaches the others, as it always did.
    std::vector<vlo::ScanSink*> sinks = {text_.get(), file_.get()};
    if (sensor < server_sinks_.size()) {
        sinks.push_back(server_sinks_[sensor].get());
    }
    if (sensor < ros2_.size()) {
        sinks.push_back(ros2_[sensor]->sink());
    }
    // Outputs that are not open stand as null in the list; they are dropped here so that callers
    // get only usable sinks.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), nullptr), sinks.end());
    return sinks;
}

void ScanOutputs::attachTo(vlo::ScanSource& source, std::size_t sensor) {
    for (vlo::ScanSink* sink : sinksOf(sensor)) {
        source.addSink(sink);
    }
    // Only the pointer is kept, so the source must outlive the matching detach() or close().
    sources_.emplace_back(&source, sensor);
}

void ScanOutputs::detach() {
    for (const auto& [source, sensor] : sources_) {
        // The sinks are worked out again instead of being remembered. This matches what attachTo()
        // added only while the outputs are unchanged, which is why close() detaches before it
        // releases any of them.
        for (vlo::ScanSink* sink : sinksOf(sensor)) {
            source->removeSink(sink);
        }
    }
    sources_.clear();
}

// Wider than failed(): a reader that went away also stops the run, though it is no error. A text
// write error comes in through failed().
bool ScanOutputs::stopped() const {
    return (text_ && text_->gone()) || (file_ && file_->failed()) || failed();
}

bool ScanOutputs::failed() const {
    // A file to standard output whose reader went away is no failure.
    return (text_ && text_->failed()) || (file_ && file_->failed() && !file_->gone());
}

// While a failed sink exists, its message replaces what_, the text before the file. Once close()
// has released the sinks, the stored message remains.
const std::string& ScanOutputs::what() const {
    if (text_ && text_->failed()) {
        what_ = text_->what();
    } else if (file_ && file_->failed()) {
        what_ = file_->what();
    }
    return what_;
}

// Returns false only for errors of the MCAP or text file and keeps the first one in what_. A
// second call, such as the destructor's, finds these released and returns true.
bool ScanOutputs::close() {
    detach();
    bool ok = true;
    if (file_) {
        if (!file_->close() && !file_->gone()) {
            what_ = file_->what();
            ok = false;
        }
        file_.reset();
    }
    if (text_file_) {
        // fclose() stands first in the condition so that the file is closed even after an earlier
        // error. It writes out buffered text, so a full disk may show only here.
        if (std::fclose(text_file_) != 0 && ok) {
            what_ = "writing " + output_ + " failed: " + std::strerror(errno);
            ok = false;
        }
        text_file_ = nullptr;
    }
    text_.reset();
    // Closed but not removed, so that droppedByRos2() can still add up their counts afterwards.
    for (auto& ros2 : ros2_) {
        ros2->close();
    }
    transforms_.reset();
    // These sinks were built on *server_, so they go before it does.
    server_sinks_.clear();
    if (server_) {
        // Saved before the server is destroyed; droppedByServer() answers from it from then on.
        dropped_ = server_->dropped();
        server_->stop();
        server_.reset();
    }
    return ok;
}

std::uint64_t ScanOutputs::droppedByServer() const {
    return server_ ? server_->dropped() : dropped_;
}

std::uint64_t ScanOutputs::droppedByRos2() const {
    std::uint64_t dropped = 0;
    for (const auto& ros2 : ros2_) {
        dropped += ros2->dropped();
    }
    return dropped;
}

std::uint64_t ScanOutputs::bytesWritten() const {
    if (file_) {
        return file_->bytesWritten();
    }
    // A pipe has no position: its size stays unknown.
    std::FILE* out = text_file_ ? text_file_ : (text_ ? stdout : nullptr);
    // ftello() returns -1 where there is no position, and that becomes 0, the value the progress
    // line takes as not known.
    const off_t at = out ? ::ftello(out) : -1;
    return at > 0 ? static_cast<std::uint64_t>(at) : 0;
}

}  // namespace pyxcapture
