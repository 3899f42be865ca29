// The MCAP reader and its scan decoders over arbitrary bytes: a file from
// anybody's disk. The first byte chooses what gets the rest: 'J' the
// foxglove.LaserScan JSON decoder, 'P' its protobuf decoder, 'C' the ROS 2
// CDR decoder, 'L' the link statistics' JSON decoder, 'D' their
// DiagnosticArray CDR decoder, 'F' the foxglove.FrameTransform JSON
// decoder, 'T' the tf2_msgs TFMessage CDR decoder, anything else the whole
// file (reader, indexes, chunks, the sensors placed, every scan decoded,
// its link statistics read).
//
// The reader's chunk limit is lowered to 1 MiB so that a hostile length
// shows as a refusal here rather than as an allocation that the fuzzer's
// memory limit would report.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mcap/ByteSource.h"
#include "mcap/FrameTransformJsonDecoder.h"
#include "mcap/LinkStatsDecoder.h"
#include "mcap/McapLinkStats.h"
#include "mcap/McapScanIndex.h"
#include "mcap/ScanMessageDecoder.h"
#include "rosmsg/TfMessageCdr.h"

namespace {

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

void checkScan(const vlo::Scan& scan) {
    const vlo::ScanGeometry& g = scan.geometry;
    check(g.first_step >= 0 && g.first_step <= g.last_step);
    check(scan.ranges.size() == static_cast<std::size_t>(g.last_step) + 1);
    check(scan.intensities.empty() || scan.intensities.size() == scan.ranges.size());
    check(g.steps_per_revolution > g.last_step && g.usable());
    for (const long r : scan.ranges) {
        check(r >= 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const char* rest = reinterpret_cast<const char*>(data) + 1;
    std::string error;
    vlo::Scan scan;
    if (data[0] == 'L' || data[0] == 'D') {
        const vlo::LinkStatsDecoder decoder(data[0] == 'L' ? vlo::LinkStatsDecoder::Json
                                                           : vlo::LinkStatsDecoder::Ros2Cdr);
        std::vector<vlo::LinkStats> snapshots;
        const bool ok = decoder.decode(rest, size - 1, 7, snapshots, &error);
        check(ok ? (data[0] == 'D' || snapshots.size() == 1) : !error.empty() && snapshots.empty());
        for (const vlo::LinkStats& s : snapshots) {
            check(s.host_time_ns == 7 && s.longest_silence_ms >= 0);
        }
        return 0;
    }
    if (data[0] == 'J' || data[0] == 'P' || data[0] == 'C') {
        const vlo::ScanMessageDecoder decoder(data[0] == 'J' ? vlo::ScanMessageDecoder::FoxgloveJson
                                              : data[0] == 'P'
                                                  ? vlo::ScanMessageDecoder::FoxgloveProtobuf
                                                  : vlo::ScanMessageDecoder::Ros2Cdr);
        const bool ok = decoder.decode(rest, size - 1, scan, &error);
        check(ok ? (checkScan(scan), true) : !error.empty());
        return 0;
    }
    if (data[0] == 'F') {
        vlo::TfMessageCdr::Transform t;
        const bool ok = vlo::FrameTransformJsonDecoder::decode(rest, size - 1, t, &error);
        check(ok ? !t.child_frame_id.empty() : !error.empty());
        return 0;
    }
    if (data[0] == 'T') {
        std::vector<vlo::TfMessageCdr::Transform> transforms;
        const bool ok = vlo::TfMessageCdr::decode(rest, size - 1, transforms, &error);
        check(ok ? transforms.size() <= size / 8 : !error.empty());
        return 0;
    }
    vlo::MemoryByteSource source(data, size);
    vlo::McapReader::Options options;
    options.max_chunk_bytes = 1 << 20;
    vlo::McapLinkStats link;
    if (link.read(&source, options)) {
        for (std::size_t i = 1; i < link.snapshots().size(); ++i) {
            check(link.snapshots()[i].host_time_ns >= link.snapshots()[i - 1].host_time_ns);
        }
    } else {
        check(!link.status().what.empty());
    }
    vlo::McapScanIndex index;
    if (!index.open(&source, {}, options)) {
        check(!index.status().what.empty());
        return 0;
    }
    check(index.damage().ok() || !index.damage().what.empty());
    check(index.sensors().size() == index.sensorIds().size());
    for (std::size_t i = 0; i < index.size() && i < 300; ++i) {
        const vlo::ScanPtr s = index.scan(i, &error);
        check(s ? true : !error.empty());
        if (s) {
            checkScan(*s);
        }
        check(index.reader().heldBytes() <= 2 * options.max_chunk_bytes + 64);
        if (i > 0) {
            check(index.timeNs(i) >= index.timeNs(i - 1));
        }
    }
    return 0;
}
