// pyx-capture's decoding of a recording over arbitrary connection logs: the
// controller on a RecordedConnection, request after request as the log
// says, with every scan checked for its shape. A log comes from a folder on
// disk that anybody may have written.
//
// Input: the connection log itself (no controller log: the times of the
// synchronisations then come from the connection log). Each input is
// decoded to its end, or to 300 scans.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "monitor/RecordingCapture.h"
#include "scan/ScanSink.h"

namespace {

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

const std::string& folder() {
    static const std::string path = [] {
        const std::string p = "/tmp/fuzz_recording." + std::to_string(::getpid());
        ::mkdir(p.c_str(), 0700);
        return p;
    }();
    return path;
}

// Every scan checked for its shape as it arrives.
class ShapeCheck : public vlo::ScanSink {
public:
    void onScan(const vlo::ScanPtr& scan) override {
        const vlo::ScanSettings& s = scan->settings;
        check(s.first_step >= 0 && s.first_step <= s.last_step);
        // Indexed by step: no more than the request's last step, and a last
        // cluster's worth beyond it.
        check(scan->ranges.size() <= static_cast<std::size_t>(s.last_step) + 100);
        if (scan->hasIntensities()) {
            check(scan->intensities.size() == scan->ranges.size());
        }
        ++scans;
    }
    int scans = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::FILE* file = std::fopen((folder() + "/mConnection_0.log").c_str(), "wb");
        if (file == nullptr) {
            return 0;
        }
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    vlo::RecordingCapture recording(folder(),
                                    [](const std::string& text) { check(!text.empty()); });
    if (!recording.open()) {
        check(*recording.what() != '\0');
        return 0;
    }
    ShapeCheck shapes;
    recording.addSink(&shapes);
    recording.setLimit(300, {});
    recording.start();
    recording.removeSink(&shapes);
    const vlo::ReplyCounters c = recording.replyCounters();
    check(c.rejected() <= c.received);
    return 0;
}
