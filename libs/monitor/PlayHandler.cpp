#include "monitor/PlayHandler.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "monitor/LogFiles.h"
#include "monitor/PlaybackScheduler.h"

namespace vlo {

namespace {

// Longest header line taken; anything longer is no header of ours, and the
// read ends there: no line makes the reader scan a file to its end.
constexpr std::size_t kMaxHeaderLine = 256;
// Longest text payload taken (texts are error messages).
constexpr std::size_t kMaxTextLine = 65536;
// Most characters of a number payload, leading white space included.
constexpr int kMaxNumberText = 64;
// How long a record waits for the other logs of the replay to come to its
// tick.
constexpr int kOtherLogsMsec = 1000;
// A record may lie at most this far [ms] beyond the latest record of the
// run. Calls of a run follow each other within a receive timeout (about a
// second); nothing real comes near a minute.
constexpr long kMaxGapMsec = 60 * 1000;
// The run's first record (the first connect) comes when the user clicked
// Connect, which may be a while after the start, but not this long.
constexpr long kMaxFirstTickMsec = 60 * 60 * 1000;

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

// A tick as the recorder writes it: decimal digits, blanks around them
// allowed. A sign or anything else makes it a tick that cannot be.
bool isPlainNumber(const std::string& text) {
    const std::size_t from = text.find_first_not_of(' ');
    if (from == std::string::npos) {
        return false;
    }
    const std::size_t to = text.find_last_not_of(' ');
    for (std::size_t i = from; i <= to; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

// A header line, read ahead of its record.
struct Header {
    bool present = false;  // a line was read and not yet taken
    bool valid = false;    // it has the shape of a header
    bool plain_tick = false;
    long tick = 0;
    int size = 0;
    std::string comment;      // the text after "#", blanks trimmed
    bool checked = false;     // impossible has been decided
    bool impossible = false;  // a tick that cannot belong to the run
    bool waited = false;      // waitForNext() already waited for it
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
        h.plain_tick = isPlainNumber(fields[0]);
        h.tick = textToInteger(fields[0]);
        h.size = static_cast<int>(textToInteger(fields[1]));
    }
    return h;
}

// What reading a line found.
enum class Line {
    Whole,    // up to its LF
    End,      // end of file before its first byte
    Cut,      // end of file before its LF: the record was cut off
    TooLong,  // no LF within the limit
};

}  // namespace

struct PlayHandler::pImpl {
    PlaybackScheduler* scheduler = nullptr;
    PlaybackScheduler::Waiter waiter;
    std::string file_name;
    std::string what;           // the open's failure
    std::FILE* file = nullptr;  // null when the open failed
    bool report = true;         // no mismatch printed yet
    bool failed = false;        // end of file or unreadable data: every read fails
    bool clean_end = false;     // the file ended where a header would begin
    std::atomic<bool> abandoned{false};
    Header next;             // the header read ahead, if any
    bool merge_next = true;  // the next header waits for the other logs
    // With PYX_REPLAY_TIMING set: how late [ms] each record was handed out.
    bool timing = false;
    std::vector<long> lateness;
    std::atomic<long> last_tick{-1};  // tick of the record taken last
    // Tick of the record taken last, or of the next one once it is read
    // ahead; LONG_MAX when no record follows. Read by other threads.
    std::atomic<long> progress{LONG_MIN};
    // The read ahead met the end of the file after a whole record.
    std::atomic<bool> reached_end{false};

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

    void open() {
        std::string reason;
        file = openLogForReading(file_name, reason);
        if (!file) {
            what = "open log file: " + file_name + ": " + reason;
            std::fprintf(stderr, "%s\n", what.c_str());
        }
    }

    // Reads the next header line, if not done yet; never waits for a tick.
    // A line that is cut off or too long ends the file: it is handed out as
    // an invalid header (the mismatch), and nothing after it is read.
    void readAhead() {
        if (next.present || !file || failed || abandoned.load()) {
            if (!next.present && (failed || !file)) {
                progress.store(LONG_MAX);
            }
            return;
        }
        std::string line;
        const Line read = readLine(line, kMaxHeaderLine);
        if (read == Line::End) {
            clean_end = true;
            progress.store(LONG_MAX);
            reached_end.store(true);
            return;  // end of file: failed, the next header is a mismatch
        }
        if (read == Line::Whole) {
            next = parseHeader(line);
        } else {
            failed = true;
            next = Header{};
            next.present = true;
        }
        progress.store(next.valid ? next.tick : LONG_MAX);
        if (abandoned.load()) {
            progress.store(LONG_MAX);  // abandon() ran meanwhile
        }
    }

    // A read that met the end of the file (after the last whole record, or
    // inside a record cut off there) is the recording's end; anything else
    // is a mismatch. Either is said once for the file.
    int mismatch() {
        if (file && std::feof(file)) {
            scheduler->noteCut();
            if (report) {
                std::fprintf(stderr, "cut short log: %s: the recording ends here\n",
                             file_name.c_str());
                report = false;
            }
            return -1;
        }
        scheduler->leaveRecording();
        if (scheduler->wasCut()) {
            // Past the recording's end (another log was cut there), what no
            // longer fits is the cut's doing, not a mismatch of this log.
            report = false;
        }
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

    // The failure of a read: quiet once the replay is abandoned.
    int unusable() { return abandoned.load() ? -1 : mismatch(); }

    // Decides once whether h's tick can belong to this run.
    void check(Header& h) const {
        if (h.checked) {
            return;
        }
        h.checked = true;
        const long latest = scheduler->latestRecord();
        const long limit = latest < 0 ? kMaxFirstTickMsec : latest + kMaxGapMsec;
        h.impossible = !h.plain_tick || h.tick > limit;
    }

    // Sleeps until h's tick, then lets the other logs come to it. False when
    // the replay was abandoned meanwhile.
    bool waitFor(Header& h) {
        if (scheduler->now() < h.tick && !scheduler->sleepUntil(waiter, h.tick)) {
            abandoned.store(true);
            progress.store(LONG_MAX);
            return false;
        }
        if (merge_next) {
            scheduler->waitForOtherLogs(&progress, h.tick, kOtherLogsMsec);
        }
        merge_next = true;
        h.waited = true;
        return true;
    }

    // Reads up to LF (removed) into line, at most limit bytes; a longer line
    // is left unread past the limit. Sets failed at the end of the file.
    Line readLine(std::string& line, std::size_t limit) {
        line.clear();
        int c = std::fgetc(file);
        if (c == EOF) {
            failed = true;
            return Line::End;
        }
        while (c != '\n') {
            if (c == EOF) {
                failed = true;
                return Line::Cut;
            }
            if (line.size() == limit) {
                return Line::TooLong;
            }
            line.push_back(static_cast<char>(c));
            c = std::fgetc(file);
        }
        return Line::Whole;
    }

    // Passes over count bytes: a record of any size is skipped at once.
    // Whether they were there shows at the payload's LF. A few bytes are
    // read past from the stream's buffer; a seek would cost a system call.
    bool skip(long count) {
        constexpr long kReadPast = 256;
        if (count > 0 && count <= kReadPast) {
            char past[kReadPast];
            if (std::fread(past, 1, static_cast<std::size_t>(count), file) !=
                static_cast<std::size_t>(count)) {
                failed = true;
                return false;
            }
            return true;
        }
        if (count > 0 && std::fseek(file, count, SEEK_CUR) != 0) {
            failed = true;
            return false;
        }
        return true;
    }

    // The byte after a payload (its LF). False when the file ends before it:
    // the record was cut off and is not handed out.
    bool endOfPayload() {
        if (std::fgetc(file) == EOF) {
            failed = true;
            return false;
        }
        return true;
    }

    // A decimal number as formatted input reads it: leading white space, an
    // optional sign, digits; at most kMaxNumberText characters in all. False
    // (and the stream failed) when there is no number or it lies outside
    // [min, max].
    bool readNumber(long long min, long long max, long long& value) {
        int budget = kMaxNumberText;
        int c = std::fgetc(file);
        while (c != EOF && std::isspace(c) && --budget > 0) {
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
        while (c != EOF && std::isdigit(c) && --budget > 0) {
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
        if (!digits || overflow || budget <= 0 || magnitude > limit ||
            (negative && min >= 0 && magnitude)) {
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
            return unusable();
        }
        if (!readNumber(min, max, v) || !endOfPayload()) {
            return mismatch();
        }
        value = static_cast<T>(v);
        return static_cast<int>(value);
    }
};

PlayHandler::PlayHandler(const std::string& file_name, PlaybackScheduler* scheduler, bool quiet)
    : pimpl(std::make_unique<pImpl>()) {
    pimpl->report = !quiet;
    pimpl->scheduler = scheduler ? scheduler : &PlaybackScheduler::object();
    pimpl->file_name = file_name;
    pimpl->open();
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

const std::string& PlayHandler::what() const {
    return pimpl->what;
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
    Header h = pimpl->next;
    pimpl->next.present = false;
    if (!h.valid) {
        return pimpl->mismatch();
    }
    pimpl->check(h);
    if (h.impossible) {
        // The replay of this file ends here.
        pimpl->failed = true;
        pimpl->progress.store(LONG_MAX);
        return pimpl->mismatch();
    }
    pimpl->last_tick.store(h.tick);
    pimpl->progress.store(h.tick);
    if (!h.waited && !pimpl->waitFor(h)) {
        return -1;  // abandoned while this record lay ahead
    }
    pimpl->scheduler->noteRecord(h.tick);
    if (pimpl->timing) {
        pimpl->lateness.push_back(pimpl->scheduler->now() - h.tick);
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
    // Nobody is to wait for a record that will be refused.
    pimpl->check(pimpl->next);
    if (pimpl->next.impossible) {
        return false;
    }
    comment = pimpl->next.comment;
    tick = pimpl->next.tick;
    return true;
}

void PlayHandler::takeNextOutOfOrder() {
    pimpl->merge_next = false;
}

void PlayHandler::waitForNext() {
    if (pimpl->over()) {
        return;
    }
    pimpl->readAhead();
    Header& h = pimpl->next;
    if (!h.present || !h.valid || h.waited) {
        return;
    }
    pimpl->check(h);
    if (!h.impossible) {
        pimpl->waitFor(h);
    }
}

long PlayHandler::now() const {
    return pimpl->scheduler->now();
}

long PlayHandler::lastTick() const {
    return pimpl->last_tick.load();
}

long PlayHandler::progressTick() const {
    return pimpl->progress.load();
}

bool PlayHandler::reachedEnd() const {
    return pimpl->reached_end.load();
}

bool PlayHandler::isAbandoned() const {
    return pimpl->over();
}

bool PlayHandler::atEndOfFile() const {
    return pimpl->clean_end;
}

bool PlayHandler::hasLeftRecording() const {
    return pimpl->scheduler->hasLeftRecording();
}

bool PlayHandler::wasCut() const {
    return pimpl->scheduler->wasCut();
}

int PlayHandler::fetchBytes(const char*, char* destination, int size, int capacity) {
    if (!pimpl->usable()) {
        return pimpl->unusable();
    }
    if (size < 0) {
        return -1;
    }
    if (!destination) {
        if (!pimpl->skip(size) || !pimpl->endOfPayload()) {
            return pimpl->mismatch();
        }
        return size;
    }
    if (size > capacity) {
        // More than the caller can take: the log does not fit this call.
        // Skip the record whole so the next one is read from its start.
        if (pimpl->skip(size)) {
            pimpl->endOfPayload();
        }
        return pimpl->mismatch();
    }
    if (std::fread(destination, 1, static_cast<std::size_t>(size), pimpl->file) !=
            static_cast<std::size_t>(size) ||
        !pimpl->endOfPayload()) {
        pimpl->failed = true;
        return pimpl->mismatch();
    }
    return size;
}

int PlayHandler::fetchText(std::string& value) {
    if (!pimpl->usable()) {
        return pimpl->unusable();
    }
    std::string line;
    if (pimpl->readLine(line, kMaxTextLine) != Line::Whole) {
        pimpl->failed = true;
        return pimpl->mismatch();
    }
    value.swap(line);
    return static_cast<int>(value.size());
}

int PlayHandler::fetchBool(bool& value) {
    if (!pimpl->usable()) {
        return pimpl->unusable();
    }
    const int c = std::fgetc(pimpl->file);
    if (c == EOF || !pimpl->endOfPayload()) {
        pimpl->failed = true;
        return pimpl->mismatch();
    }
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
