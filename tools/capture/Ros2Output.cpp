/*
 * Wraps an optional ROS 2 publisher, which exists only after an open() that asked for it and
 * succeeded. Without one, the other methods answer with empty text, null or zero, so callers need
 * not check the option. close() ends the publishing but keeps the sink object.
 */
#include "Ros2Output.h"

#include <cstdio>

#include "CaptureOptions.h"
#include "ros2/Ros2ScanSink.h"
#include "ros2/Ros2Topic.h"

namespace pyxcapture {

Ros2Output::Ros2Output() = default;

Ros2Output::~Ros2Output() {
    close();
}

bool Ros2Output::open(const CaptureOptions& opt, const std::string& topic,
                      const std::string& frame_id) {
    if (!opt.ros2) {
        return true;
    }
    vlo::Ros2Options options;
    options.topic = topic;
    options.reliable = opt.ros2_reliable;
    options.frame_id = frame_id;
    sink_ = std::make_unique<vlo::Ros2ScanSink>(options);
    // Set before the sink opens, and holding its own copy of the qualified topic, since the
    // handler outlives this call.
    sink_->setSubscriberHandler([topic = vlo::Ros2Topic::qualified(topic)](int subscribers) {
        std::fprintf(stderr, "pyx-capture: ROS 2: %d subscriber(s) on %s\n", subscribers,
                     topic.c_str());
    });
    if (!sink_->open()) {
        // The message is taken from the sink before the sink is destroyed.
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

vlo::ScanSink* Ros2Output::sink() {
    return sink_.get();
}

void Ros2Output::close() {
    if (!sink_ || !sink_->isOpen()) {
        return;
    }
    sink_->close();
    // Read after close(), which still publishes what is queued and so can add failures.
    if (sink_->failedWrites() > 0) {
        std::fprintf(stderr, "pyx-capture: warning: %llu scans could not be published: %s\n",
                     static_cast<unsigned long long>(sink_->failedWrites()), sink_->what().c_str());
    }
}

std::uint64_t Ros2Output::dropped() const {
    return sink_ ? sink_->droppedScans() : 0;
}

}  // namespace pyxcapture
