#include "McapConversion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CaptureOptions.h"
#include "InterruptWatch.h"
#include "ScanOutputs.h"
#include "connections/ConnectionUtils.h"
#include "foxglove/SensorFrame.h"
#include "mcap/McapFileSource.h"
#include "mcap/McapScanIndex.h"
#include "scan/ScanSource.h"

namespace pyxcapture {

namespace {

// --topic's word for every scan channel, in time order.
constexpr const char* kAllChannels = "all";

int fail(const std::string& text, int status = 1) {
    std::fprintf(stderr, "pyx-capture: %s\n", vlo::printable(text).c_str());
    return status;
}

// "/a (120 scans), /b (118 scans)"
std::string channelList(const std::vector<vlo::McapScanIndex::ScanChannel>& channels) {
    std::string text;
    for (const auto& c : channels) {
        text += (text.empty() ? "" : ", ") + c.topic + " (" + std::to_string(c.scans) + " scans)";
    }
    return text;
}

std::int64_t secondsToNs(double s) {
    return static_cast<std::int64_t>(std::llround(s * 1e9));
}

// The scans [from, to) of the index, handed to the sinks as fast as they
// take them, on the caller's thread, until interrupted, --scans, or an
// output ends the run. Scans that do not decode are left out and counted.
class IndexSource : public vlo::ScanSource {
public:
    // sensors: several played together, named as given (by the topic the
    // scans carry); none for one.
    IndexSource(vlo::McapScanIndex& index, std::size_t from, std::size_t to, std::int64_t origin_ns,
                const CaptureOptions& opt, const InterruptWatch& interrupts,
                const ScanOutputs& outputs, const std::vector<vlo::SensorFrame>& sensors)
        : sensors_(sensors),
          index_(index),
          from_(from),
          to_(to),
          origin_ns_(origin_ns),
          opt_(opt),
          interrupts_(interrupts),
          outputs_(outputs) {}

    bool start() override {
        for (std::size_t i = from_; i < to_ && !outputs_.stopped(); ++i) {
            if (interrupts_.interrupted() || (opt_.scans > 0 && written >= opt_.scans)) {
                break;
            }
            std::string why;
            const vlo::ScanPtr scan = index_.scan(i, &why);
            if (!scan) {
                if (undecoded++ == 0) {
                    first_undecoded = why;
                }
                continue;
            }
            // The text outputs show the time since the file's first scan.
            auto out = std::make_shared<vlo::Scan>(*scan);
            for (const vlo::SensorFrame& s : sensors_) {
                out->sensor_id = s.topic == scan->sensor_id ? s.sensor_id : out->sensor_id;
            }
            out->sensor_time_ms = (scan->host_time_ns - origin_ns_) / 1000000;
            if (out->settings.first_step == 0 && out->settings.last_step == 0) {
                // A file keeps no request: its steps are the scan's own.
                out->settings.first_step = scan->geometry.first_step;
                out->settings.last_step = scan->geometry.last_step;
            }
            ++written;
            publish(out);
        }
        publishEnd(vlo::ScanFailure());
        return true;
    }
    void stop() override {}

    long written = 0;
    long undecoded = 0;
    std::string first_undecoded;

private:
    const std::vector<vlo::SensorFrame>& sensors_;
    vlo::McapScanIndex& index_;
    const std::size_t from_;
    const std::size_t to_;
    const std::int64_t origin_ns_;
    const CaptureOptions& opt_;
    const InterruptWatch& interrupts_;
    const ScanOutputs& outputs_;
};

// The sensors of a file's channels for the outputs: each named by the frame
// of its scans where that tells them apart ("pyx_1", as a capture of
// several names them), else by its topic; on its own topic, placed where
// the file places it (else at the robot's origin, as a capture's sensor
// without --pose).
std::vector<vlo::SensorFrame> sensorsOf(const std::vector<vlo::McapSensorFrames::Sensor>& in) {
    std::vector<vlo::SensorFrame> out;
    for (const vlo::McapSensorFrames::Sensor& s : in) {
        const bool shared =
            std::count_if(in.begin(), in.end(), [&s](const vlo::McapSensorFrames::Sensor& o) {
                return o.frame_id == s.frame_id;
            }) > 1;
        const std::string name = s.frame_id.empty() || shared ? s.sensor_id : s.frame_id;
        out.push_back({name, s.sensor_id, name,
                       s.placed ? vlo::SensorPose(s.x_mm, s.y_mm, s.yaw_deg) : vlo::SensorPose()});
    }
    return out;
}

}  // namespace

bool isMcapFile(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        return false;
    }
    char magic[5] = {};
    const bool mcap = std::fread(magic, 1, sizeof magic, f) == sizeof magic &&
                      std::memcmp(magic, "\x89MCAP", 5) == 0;
    std::fclose(f);
    return mcap;
}

int convertMcap(const CaptureOptions& opt) {
    const InterruptWatch interrupts([] {});
    // Every channel: asked for, or the file places its sensors on one robot.
    bool all = opt.topic == kAllChannels;
    vlo::McapScanIndex index;
    if (!index.open(opt.recording, all ? std::string() : opt.topic)) {
        const bool no_topic = !opt.topic.empty() && !index.scanChannels().empty();
        if (no_topic) {
            return fail("--topic: " + opt.recording + " has no scan channel \"" + opt.topic +
                            "\"; it has " + channelList(index.scanChannels()),
                        2);
        }
        return fail("cannot read " + opt.recording + ": " + index.status().what);
    }
    const bool several = index.scanChannels().size() > 1;
    all = all ||
          (several && opt.topic.empty() && vlo::McapFileSource::carriesTransforms(index.reader()));
    if (several && opt.topic.empty() && !all) {
        return fail(opt.recording + " has several scan channels: choose one with --topic (" +
                        channelList(index.scanChannels()) + "), or all of them with --topic all",
                    2);
    }
    const std::vector<vlo::SensorFrame> sensors =
        several && all ? sensorsOf(index.sensors()) : std::vector<vlo::SensorFrame>();
    const std::int64_t origin = index.empty() ? 0 : index.timeNs(0);
    std::size_t from = 0;
    std::size_t to = index.size();
    if (!index.empty() && opt.start_s > 0) {
        // The first scan at or after the start.
        from = index.indexAt(origin + secondsToNs(opt.start_s) - 1) + 1;
        if (index.timeNs(0) >= origin + secondsToNs(opt.start_s)) {
            from = 0;
        }
    }
    if (!index.empty() && opt.end_s >= 0) {
        to = index.indexAt(origin + secondsToNs(opt.end_s)) + 1;
    }

    ScanOutputs outputs;
    if (!outputs.open(opt, vlo::LaserScanEncoder::hostTimeOf,
                      sensors.empty() ? nullptr : &sensors)) {
        return fail(outputs.what());
    }
    IndexSource source(index, from, std::max(from, to), origin, opt, interrupts, outputs, sensors);
    if (outputs.begin()) {
        outputs.attachTo(source);
        source.start();
        outputs.detach();
    }
    int status = 0;
    if (outputs.failed()) {
        status = fail(outputs.what());
    }
    if (!outputs.close() && status == 0) {
        status = fail(outputs.what());
    }
    const vlo::McapStatus& damage = index.damage();
    if (source.undecoded > 0) {
        fail(std::to_string(source.undecoded) + " scans of " + opt.recording +
             " did not decode and were left out; the first: " + source.first_undecoded);
    } else if (!damage.ok()) {
        fail(opt.recording + ": " + damage.what + "; the " + std::to_string(index.size()) +
             " scans before that were read");
    }
    if (status == 0 && index.empty()) {
        status = 1;  // nothing could be read
    }
    return status;
}

}  // namespace pyxcapture
