// A LaserScan from the network or a bag: any bytes through the CDR decoder,
// and whatever decodes through the mapping to a scan. What decodes encodes
// back to a message that decodes the same; a scan the mapping accepts is
// one the rest of the program can draw.
//
// Input: a serialized message, encapsulation header first.
#include <cstddef>
#include <cstdint>
#include <string>

#include "rosmsg/LaserScanCdr.h"
#include "rosmsg/LaserScanMapping.h"

namespace {

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vlo::LaserScanMessage message;
    std::string why;
    if (!vlo::LaserScanCdr::decode(data, size, message, &why)) {
        check(!why.empty());
        return 0;
    }
    std::string again;
    check(vlo::LaserScanCdr::encode(message, again));
    vlo::LaserScanMessage back;
    check(vlo::LaserScanCdr::decode(again.data(), again.size(), back));
    check(back == message);

    vlo::Scan scan;
    if (!vlo::LaserScanMapping::toScan(message, scan, &why)) {
        check(!why.empty());
        return 0;
    }
    check(scan.geometry.usable());
    check(scan.ranges.size() == static_cast<std::size_t>(scan.geometry.stepCount()));
    check(scan.intensities.empty() || scan.intensities.size() == scan.ranges.size());
    vlo::LaserScanMessage out;
    vlo::LaserScanMapping::toMessage(scan, "laser", out);
    check(out.ranges.size() == scan.ranges.size());
    return 0;
}
