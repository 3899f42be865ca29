#include "monitor/LogRecordReader.h"

#include <algorithm>
#include <climits>

namespace vlo {

namespace {

// The time of a scheduler on which every record is due.
long alwaysLater() {
    return LONG_MAX / 4;
}

}  // namespace

LogRecordReader::LogRecordReader(const std::string& path)
    : scheduler_(alwaysLater), play_(path, &scheduler_, true) {}

LogRecordReader::~LogRecordReader() = default;

bool LogRecordReader::isOpen() const {
    return play_.isOpen();
}

bool LogRecordReader::peek(std::string& comment) {
    long tick = 0;
    return play_.nextComment(comment, tick);
}

int LogRecordReader::header() {
    std::string comment;
    long tick = 0;
    if (!play_.nextComment(comment, tick)) {
        return kNone;
    }
    last_tick_ = tick;
    const int size = play_.fetchHeader(0, nullptr);
    return size == kNone ? -1 : size;
}

bool LogRecordReader::payload(int size, std::vector<char>* out, int capacity) {
    if (size < 0) {
        return true;
    }
    if (!out) {
        return play_.fetchBytes(nullptr, nullptr, size, size) == size;
    }
    if (size > capacity) {
        // Refused by the reader before anything is stored: no room is made
        // for what a size field claims.
        char none = 0;
        play_.fetchBytes(nullptr, &none, size, capacity);
        out->clear();
        return false;
    }
    out->resize(static_cast<std::size_t>(std::max(size, 1)));
    const int n = play_.fetchBytes(nullptr, out->data(), size, capacity);
    out->resize(static_cast<std::size_t>(std::max(n, 0)));
    return n == size;
}

long LogRecordReader::lastTick() const {
    return last_tick_;
}

bool LogRecordReader::atEndOfFile() const {
    return play_.atEndOfFile();
}

}  // namespace vlo
