#include "Ros2Output.h"

#include <cstdio>

#include "CaptureOptions.h"
#include "ros2/Ros2ScanSink.h"
#include "ros2/Ros2Topic.h"
#include "rosmsg/LaserScanCdr.h"
#include "rosmsg/LaserScanMapping.h"

namespace pyxcapture {

Ros2Output::Ros2Output() = default;

Ros2Output::~Ros2Output() {
    close();
}

bool Ros2Output::open(const CaptureOptions& opt) {
    frame_id_ = opt.frame_id;
    settings_.mode = opt.mode == CaptureOptions::Single      ? vlo::ScanSettings::Single
                     : opt.mode == CaptureOptions::Intensity ? vlo::ScanSettings::Intensity
                                                             : vlo::ScanSettings::Stream;
    settings_.cluster = opt.cluster;
    settings_.frame_skips = opt.skips;
    settings_.scan_count = static_cast<std::int32_t>(opt.scans);
    if (!opt.ros2) {
        return true;
    }
    vlo::Ros2Options options;
    options.topic = opt.ros2_topic;
    options.reliable = opt.ros2_reliable;
    options.frame_id = opt.frame_id;
    sink_ = std::make_unique<vlo::Ros2ScanSink>(options);
    sink_->setSubscriberHandler(
        [topic = vlo::Ros2Topic::qualified(opt.ros2_topic)](int subscribers) {
            std::fprintf(stderr, "pyx-capture: ROS 2: %d subscriber(s) on %s\n", subscribers,
                         topic.c_str());
        });
    if (!sink_->open()) {
        what_ = "cannot publish on ROS 2: " + sink_->what();
        sink_.reset();
        return false;
    }
    return true;
}

std::string Ros2Output::describe() const {
    if (!sink_) {
        return std::string();
    }
    return "publishing " + sink_->topic() + " (DDS topic " + sink_->ddsTopic() +
           ") on ROS 2 domain " + std::to_string(sink_->domain());
}

void Ros2Output::setSensor(const vlo::SensorParameter& p) {
    geometry_.model = p.model;
    geometry_.min_distance = p.min_distance;
    geometry_.max_distance = p.max_distance;
    geometry_.steps_per_revolution = p.steps_per_revolution;
    geometry_.first_step = p.first_step;
    geometry_.last_step = p.last_step;
    geometry_.front_step = p.front_step;
    geometry_.scan_rpm = p.scan_rpm;
}

std::shared_ptr<vlo::Scan> Ros2Output::toScan(const ScanOutputs::Scan& in) const {
    auto scan = std::make_shared<vlo::Scan>();
    scan->sequence = in.sequence != 0 ? in.sequence : static_cast<std::uint64_t>(in.number);
    scan->host_time_ns = static_cast<std::int64_t>(in.time_ns);
    scan->sensor_time_ms = in.timestamp_ms;
    scan->geometry = geometry_;
    scan->settings = settings_;
    scan->settings.first_step = in.first;
    scan->settings.last_step = in.last;
    scan->ranges = *in.ranges;
    if (in.intensities) {
        scan->intensities = *in.intensities;
    }
    return scan;
}

void Ros2Output::publish(const ScanOutputs::Scan& scan) {
    if (sink_) {
        sink_->onScan(toScan(scan));
    }
}

const std::string& Ros2Output::cdr(const ScanOutputs::Scan& scan) {
    vlo::LaserScanMapping::toMessage(*toScan(scan), frame_id_, message_);
    vlo::LaserScanCdr::encode(message_, cdr_);
    return cdr_;
}

void Ros2Output::close() {
    if (!sink_ || !sink_->isOpen()) {
        return;
    }
    sink_->close();
    if (sink_->failedWrites() > 0) {
        std::fprintf(stderr, "pyx-capture: warning: %llu scans could not be published: %s\n",
                     static_cast<unsigned long long>(sink_->failedWrites()), sink_->what().c_str());
    }
}

std::uint64_t Ros2Output::dropped() const {
    return sink_ ? sink_->droppedScans() : 0;
}

}  // namespace pyxcapture
