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
    int scans = 0;
    recording.run([&](const vlo::RecordingCapture::Scan& scan) {
        check(scan.ranges != nullptr && scan.first >= 0 && scan.first <= scan.last);
        // Indexed by step: no more than the request's last step, and a last
        // cluster's worth beyond it.
        check(scan.ranges->size() <= static_cast<std::size_t>(scan.last) + 100);
        if (scan.intensities) {
            check(scan.intensities->size() == scan.ranges->size());
        }
        return ++scans < 300;
    });
    const vlo::ReplyCounters c = recording.replyCounters();
    check(c.rejected() <= c.received);
    return 0;
}
