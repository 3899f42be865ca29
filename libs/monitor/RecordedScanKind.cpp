#include "monitor/RecordedScanKind.h"

#include <cstdio>
#include <vector>

#include "monitor/LogFiles.h"
#include "monitor/LogRecordReader.h"

namespace vlo {

RecordedScanKind::Kind RecordedScanKind::ofRequest(const std::string& command) {
    const std::string kind = command.substr(0, 2);
    if (kind == "ME") {
        return WithIntensity;
    }
    if (kind == "MD") {
        return command.compare(10, 2, "FF") == 0 ? WithIntensity : Distances;
    }
    return kind == "GD" ? Distances : Unknown;
}

RecordedScanKind::Kind RecordedScanKind::of(const std::string& path) {
    // Looked at first, so that the reader (which reports a file it cannot
    // open on standard error, as a replay does) only ever opens a log.
    std::string reason;
    std::FILE* file = openLogForReading(path, reason);
    if (file == nullptr) {
        return Unknown;
    }
    std::fclose(file);
    LogRecordReader reader(path);
    std::vector<char> payload;
    std::string comment;
    for (int i = 0; i < kRecordsRead && reader.peek(comment); ++i) {
        const bool sent = comment == "send()";
        const int size = reader.header();
        if (size == LogRecordReader::kNone) {
            break;
        }
        if (size < 0) {
            continue;
        }
        // A scan request is 13 or 16 bytes; a longer record is no request.
        const bool request = sent && size <= 64;
        if (!reader.payload(size, request ? &payload : nullptr, 64)) {
            break;
        }
        if (request) {
            const Kind k = ofRequest(std::string(payload.begin(), payload.end()));
            if (k != Unknown) {
                return k;
            }
        }
    }
    return Unknown;
}

}  // namespace vlo
