#include "monitor/RecordedSyncs.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "monitor/LogFiles.h"
#include "monitor/LogRecordReader.h"

namespace vlo {

namespace {

// Numbers are a few digits; anything longer is no number of this log.
constexpr int kMaxNumber = 32;

// The payload of the next record, or false when none follows or it cannot
// be read.
bool nextPayload(LogRecordReader& reader, std::string& text) {
    const int size = reader.header();
    std::vector<char> bytes;
    if (size == LogRecordReader::kNone || size < 0 || !reader.payload(size, &bytes, kMaxNumber)) {
        return false;
    }
    text.assign(bytes.begin(), bytes.end());
    return true;
}

// A whole decimal number as the recorder writes it.
bool wholeNumber(const std::string& text, long lo, long hi, long& value) {
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) {
        return false;
    }
    value = v;
    return true;
}

}  // namespace

bool RecordedSyncs::read(const std::string& path) {
    syncs_.clear();
    what_.clear();
    std::string reason;
    std::FILE* file = openLogForReading(path, reason);
    if (!file) {
        what_ = "open log file: " + path + ": " + reason;
        return false;
    }
    std::fclose(file);
    LogRecordReader reader(path);
    std::string text;
    while (nextPayload(reader, text)) {
        if (text == "0") {
            continue;  // a capture call
        }
        const long tick = reader.lastTick();
        Sync sync;
        long host = 0;
        long delay = 0;
        // The recorder writes both as int; a host tick is a ticks() value.
        if (!wholeNumber(text, 0, INT_MAX, host) || !nextPayload(reader, text) ||
            !wholeNumber(text, INT_MIN, INT_MAX, delay)) {
            what_ = path + ": no time-stamp synchronisation at tick " + std::to_string(tick);
            return false;
        }
        sync.host_ticks = host;
        sync.delay_ms = static_cast<int>(delay);
        syncs_.push_back(sync);
    }
    return true;
}

}  // namespace vlo
