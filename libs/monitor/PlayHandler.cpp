#include "monitor/PlayHandler.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "monitor/PlaybackScheduler.h"
#include "system/qt/ticks.h"

namespace vlo {

namespace {

// Longest header line taken; anything longer is no header of ours.
constexpr std::size_t kMaxHeaderLine = 256;
// Longest text payload kept; the rest of such a line is skipped.
constexpr std::size_t kMaxTextLine = 65536;
// How long a record waits for the other logs of the replay to come to its
// tick.
constexpr int kOtherLogsMsec = 1000;
// Scratch area for skipped payloads.
constexpr std::size_t kScratch = 256;

// The C library's text-to-integer conversion (leading blanks, a sign, digits
// up to the first non-digit, 0 when there are none), saturating instead of
// overflowing.
long textToInteger(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        if (value <= INT_MAX) {
            value = value * 10 + (text[i] - '0');
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<long>(value);
}

// A header line, read ahead of its record.
struct Header {
    bool present = false;  // a line was read and not yet taken
    bool valid = false;    // it has the shape of a header
    long tick = 0;
    int size = 0;
    std::string comment;  // the text after "#", blanks trimmed
};

Header parseHeader(std::string line) {
    Header h;
    h.present = true;
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) {
        const std::size_t from = line.find_first_not_of(' ', hash + 1);
        const std::size_t to = line.find_last_not_of(' ');
        if (from != std::string::npos && to >= from) {
            h.comment = line.substr(from, to - from + 1);
        }
        line.erase(hash);
    }
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start <= line.size()) {
        std::size_t comma = line.find(',', start);
        if (comma == std::string::npos) {
            comma = line.size();
        }
        if (comma > start) {
            fields.push_back(line.substr(start, comma - start));
        }
        start = comma + 1;
    }
    if (fields.size() == 2) {
        h.valid = true;
        h.tick = textToInteger(fields[0]);
        h.size = static_cast<int>(textToInteger(fields[1]));
    }
    return h;
}

}  // namespace

struct PlayHandler::pImpl {
    PlaybackScheduler* scheduler = nullptr;
    PlaybackScheduler::Waiter waiter;
    std::string file_name;
    std::FILE* file = nullptr;  // null when the open failed
    bool report = true;         // no mismatch printed yet
    bool failed = false;        // end of file or unreadable data: every read fails
    std::atomic<bool> abandoned{false};
    Header next;             // the header read ahead, if any
    bool merge_next = true;  // the next header waits for the other logs
    // With PYX_REPLAY_TIMING set: how late [ms] each record was handed out.
    bool timing = false;
    std::vector<long> lateness;

    void reportTiming() const {
        if (!timing || lateness.empty()) {
            return;
        }
        std::vector<long> sorted = lateness;
        std::sort(sorted.begin(), sorted.end());
        std::fprintf(stderr,
                     "replay timing %s: %zu records, late median %ld, p99 %ld, max %ld ms\n",
                     file_name.c_str(), sorted.size(), sorted[sorted.size() / 2],
                     sorted[sorted.size() * 99 / 100], sorted.back());
    }
    std::atomic<long> last_tick{-1};  // tick of the record taken last
    // Tick of the record taken last, or of the next one once it is read
    // ahead; LONG_MAX when no record follows. Read by other threads.
    std::atomic<long> progress{LONG_MIN};

    // Reads the next header line, if not done yet; never waits for a tick.
    void readAhead() {
        if (next.present || !file || failed || abandoned.load()) {
            if (!next.present && (failed || !file)) {
                progress.store(LONG_MAX);
            }
            return;
        }
        std::string line;
        bool truncated = false;
        if (!readLine(line, kMaxHeaderLine, truncated)) {
            progress.store(LONG_MAX);
            return;  // end of file: failed, the next header is a mismatch
        }
        next = truncated ? Header{true, false, 0, 0, {}} : parseHeader(line);
        progress.store(next.valid ? next.tick : LONG_MAX);
        if (abandoned.load()) {
            progress.store(LONG_MAX);  // abandon() ran meanwhile
        }
    }

    int mismatch() {
        if (report) {
            std::fprintf(stderr, "mismatch log: %s\n", file_name.c_str());
            report = false;
        }
        return -1;
    }

    // The replay is over once the scheduler has been terminated (the window
    // closes): from then on nothing more is read, quietly, so every thread
    // comes out of the logs at once.
    bool over() {
        if (!abandoned.load() && scheduler->isTerminated()) {
            abandoned.store(true);
            progress.store(LONG_MAX);
        }
        return abandoned.load();
    }

    bool usable() { return file && !failed && !over(); }

    // Reads up to LF (removed) into line, keeping at most limit bytes and
    // dropping the rest of the line. False at end of file with nothing read.
    bool readLine(std::string& line, std::size_t limit, bool& truncated) {
        line.clear();
        truncated = false;
        int c = std::fgetc(file);
        if (c == EOF) {
            failed = true;
            return false;
        }
        while (c != EOF && c != '\n') {
            if (line.size() < limit) {
                line.push_back(static_cast<char>(c));
            } else {
                truncated = true;
            }
            c = std::fgetc(file);
        }
        return true;
    }

    bool skip(long count) {
        char scratch[kScratch];
        while (count > 0) {
            const std::size_t piece =
                count < static_cast<long>(kScratch) ? static_cast<std::size_t>(count) : kScratch;
            if (std::fread(scratch, 1, piece, file) != piece) {
                failed = true;
                return false;
            }
            count -= static_cast<long>(piece);
        }
        return true;
    }

    // The byte after a payload (its LF).
    void endOfPayload() { std::fgetc(file); }

    // A decimal number as formatted input reads it: leading white space, an
    // optional sign, digits. False (and the stream failed) when there is no
    // number or it lies outside [min, max].
    bool readNumber(long long min, long long max, long long& value) {
        int c = std::fgetc(file);
        while (c != EOF && std::isspace(c)) {
            c = std::fgetc(file);
        }
        bool negative = false;
        if (c == '+' || c == '-') {
            negative = c == '-';
            c = std::fgetc(file);
        }
        bool digits = false;
        bool overflow = false;
        unsigned long long magnitude = 0;
        while (c != EOF && std::isdigit(c)) {
            digits = true;
            if (magnitude > (ULLONG_MAX - 9) / 10) {
                overflow = true;
            } else {
                magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
            }
            c = std::fgetc(file);
        }
        if (c != EOF) {
            std::ungetc(c, file);
        }
        const unsigned long long limit = negative ? static_cast<unsigned long long>(-(min + 1)) + 1
                                                  : static_cast<unsigned long long>(max);
        if (!digits || overflow || magnitude > limit || (negative && min >= 0 && magnitude)) {
            failed = true;
            return false;
        }
        value = negative ? (magnitude == 0 ? 0 : -static_cast<long long>(magnitude - 1) - 1)
                         : static_cast<long long>(magnitude);
        return true;
    }

    template <typename T>
    int fetchNumber(T& value, long long min, long long max) {
        long long v = 0;
        if (!usable()) {
            return abandoned.load() ? -1 : mismatch();
        }
        if (!readNumber(min, max, v)) {
            return mismatch();
        }
        endOfPayload();
        value = static_cast<T>(v);
        return static_cast<int>(value);
    }
};

PlayHandler::PlayHandler(const std::string& file_name, PlaybackScheduler* scheduler)
    : pimpl(std::make_unique<pImpl>()) {
    pimpl->scheduler = scheduler ? scheduler : &PlaybackScheduler::object();
    pimpl->file_name = file_name;
    pimpl->file = std::fopen(file_name.c_str(), "rb");
    if (!pimpl->file) {
        std::perror(("open log file: " + file_name).c_str());
    }
    pimpl->readAhead();
    pimpl->scheduler->addLog(&pimpl->progress);
    pimpl->timing = std::getenv("PYX_REPLAY_TIMING") != nullptr;
}

PlayHandler::~PlayHandler() {
    pimpl->reportTiming();
    abandon();
    pimpl->scheduler->removeLog(&pimpl->progress);
    if (pimpl->file) {
        std::fclose(pimpl->file);
    }
}

bool PlayHandler::isOpen() const {
    return pimpl->file != nullptr;
}

void PlayHandler::abandon() {
    pimpl->abandoned.store(true);
    pimpl->progress.store(LONG_MAX);
    pimpl->scheduler->cancel(pimpl->waiter);
}

int PlayHandler::fetchHeader(int, const char*) {
    if (pimpl->over()) {
        return -1;
    }
    pimpl->readAhead();
    if (!pimpl->next.present) {
        return pimpl->mismatch();
    }
    const Header h = pimpl->next;
    pimpl->next.present = false;
    if (!h.valid) {
        return pimpl->mismatch();
    }
    pimpl->last_tick.store(h.tick);
    pimpl->progress.store(h.tick);
    if (ticks() < h.tick) {
        if (!pimpl->scheduler->sleepUntil(pimpl->waiter, h.tick)) {
            // The replay was abandoned while this record lay ahead.
            pimpl->abandoned.store(true);
            pimpl->progress.store(LONG_MAX);
            return -1;
        }
    }
    if (pimpl->merge_next) {
        pimpl->scheduler->waitForOtherLogs(&pimpl->progress, h.tick, kOtherLogsMsec);
    }
    pimpl->merge_next = true;
    if (pimpl->timing) {
        pimpl->lateness.push_back(ticks() - h.tick);
    }
    return h.size;
}

void PlayHandler::readAhead() {
    pimpl->readAhead();
}

bool PlayHandler::nextComment(std::string& comment, long& tick) {
    pimpl->readAhead();
    if (!pimpl->next.present || !pimpl->next.valid) {
        return false;
    }
    comment = pimpl->next.comment;
    tick = pimpl->next.tick;
    return true;
}

void PlayHandler::takeNextOutOfOrder() {
    pimpl->merge_next = false;
}

long PlayHandler::lastTick() const {
    return pimpl->last_tick.load();
}

long PlayHandler::progressTick() const {
    return pimpl->progress.load();
}

bool PlayHandler::isAbandoned() const {
    return pimpl->over();
}

int PlayHandler::fetchBytes(const char*, char* destination, int size, int capacity) {
    if (!pimpl->usable()) {
        return pimpl->abandoned.load() ? -1 : pimpl->mismatch();
    }
    if (size < 0) {
        return -1;
    }
    if (!destination) {
        if (!pimpl->skip(size)) {
            return pimpl->mismatch();
        }
    } else if (size > capacity) {
        // More than the caller can take: the log does not fit this call.
        // Skip the record whole so the next one is read from its start.
        pimpl->skip(size);
        pimpl->endOfPayload();
        return pimpl->mismatch();
    } else if (std::fread(destination, 1, static_cast<std::size_t>(size), pimpl->file) !=
               static_cast<std::size_t>(size)) {
        pimpl->failed = true;
        return pimpl->mismatch();
    }
    pimpl->endOfPayload();
    return size;
}

int PlayHandler::fetchText(std::string& value) {
    if (!pimpl->usable()) {
        return pimpl->abandoned.load() ? -1 : pimpl->mismatch();
    }
    std::string line;
    bool truncated = false;
    if (!pimpl->readLine(line, kMaxTextLine, truncated)) {
        return pimpl->mismatch();
    }
    value.swap(line);
    return static_cast<int>(value.size());
}

int PlayHandler::fetchBool(bool& value) {
    if (!pimpl->usable()) {
        return pimpl->abandoned.load() ? -1 : pimpl->mismatch();
    }
    const int c = std::fgetc(pimpl->file);
    if (c == EOF) {
        pimpl->failed = true;
        return pimpl->mismatch();
    }
    pimpl->endOfPayload();
    value = c != '0';
    return value ? 1 : 0;
}

int PlayHandler::fetchInt(int& value) {
    return pimpl->fetchNumber(value, INT_MIN, INT_MAX);
}

int PlayHandler::fetchUnsigned(unsigned int& value) {
    return pimpl->fetchNumber(value, 0, UINT_MAX);
}

int PlayHandler::fetchShort(short& value) {
    return pimpl->fetchNumber(value, SHRT_MIN, SHRT_MAX);
}

int PlayHandler::fetchLong(long& value) {
    return pimpl->fetchNumber(value, LONG_MIN, LONG_MAX);
}

}  // namespace vlo
