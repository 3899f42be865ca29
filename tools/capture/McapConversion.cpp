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
#include "mcap/McapScanIndex.h"

namespace pyxcapture {

namespace {

int fail(const std::string& text, int status = 1) {
    std::fprintf(stderr, "pyx-capture: %s\n", vlo::printable(text).c_str());
    return status;
}

vlo::SensorParameter parameterOf(const vlo::ScanGeometry& g) {
    vlo::SensorParameter p;
    p.model = g.model;
    p.min_distance = g.min_distance;
    p.max_distance = g.max_distance;
    p.steps_per_revolution = g.steps_per_revolution;
    p.first_step = g.first_step;
    p.last_step = g.last_step;
    p.front_step = g.front_step;
    p.scan_rpm = g.scan_rpm;
    return p;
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

// What the run wrote and what it refused.
struct Tally {
    long written = 0;
    long undecoded = 0;
    std::string first_undecoded;
};

// The scans [from, to) of the index to the outputs, until interrupted or an
// output ends the run. Returns the outputs' last result.
ScanOutputs::Result writeScans(vlo::McapScanIndex& index, std::size_t from, std::size_t to,
                               std::int64_t origin_ns, const CaptureOptions& opt,
                               const InterruptWatch& interrupts, ScanOutputs& outputs,
                               Tally& tally) {
    ScanOutputs::Result result = outputs.begin();
    vlo::ScanGeometry geometry;
    bool have_geometry = false;
    for (std::size_t i = from; i < to && result == ScanOutputs::Written; ++i) {
        if (interrupts.interrupted() || (opt.scans > 0 && tally.written >= opt.scans)) {
            break;
        }
        std::string why;
        const vlo::ScanPtr scan = index.scan(i, &why);
        if (!scan) {
            if (tally.undecoded++ == 0) {
                tally.first_undecoded = why;
            }
            continue;
        }
        if (!have_geometry || scan->geometry != geometry) {
            // Another tool's channel may change its angles: the messages
            // follow each scan's own.
            geometry = scan->geometry;
            have_geometry = true;
            outputs.setSensor(parameterOf(geometry));
        }
        ScanOutputs::Scan out;
        out.number = ++tally.written;
        out.sequence = scan->sequence;
        out.timestamp_ms = static_cast<long>((scan->host_time_ns - origin_ns) / 1000000);
        out.time_ns = scan->host_time_ns < 0 ? 0 : static_cast<std::uint64_t>(scan->host_time_ns);
        out.first = geometry.first_step;
        out.last = geometry.last_step;
        out.ranges = &scan->ranges;
        out.intensities = scan->hasIntensities() ? &scan->intensities : nullptr;
        result = outputs.write(out);
    }
    return result;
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
    vlo::McapScanIndex index;
    if (!index.open(opt.recording, opt.topic)) {
        const bool no_topic = !opt.topic.empty() && !index.scanChannels().empty();
        if (no_topic) {
            return fail("--topic: " + opt.recording + " has no scan channel \"" + opt.topic +
                            "\"; it has " + channelList(index.scanChannels()),
                        2);
        }
        return fail("cannot read " + opt.recording + ": " + index.status().what);
    }
    if (opt.topic.empty() && index.scanChannels().size() > 1) {
        return fail(opt.recording + " has several scan channels: choose one with --topic (" +
                        channelList(index.scanChannels()) + ")",
                    2);
    }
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
    if (!outputs.open(opt)) {
        return fail(outputs.what());
    }
    Tally tally;
    const ScanOutputs::Result result =
        writeScans(index, from, std::max(from, to), origin, opt, interrupts, outputs, tally);
    int status = 0;
    if (result == ScanOutputs::Failed) {
        status = fail(outputs.what());
    }
    if (!outputs.close() && status == 0) {
        status = fail(outputs.what());
    }
    const vlo::McapStatus& damage = index.damage();
    if (tally.undecoded > 0) {
        fail(std::to_string(tally.undecoded) + " scans of " + opt.recording +
             " did not decode and were left out; the first: " + tally.first_undecoded);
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
