#include "monitor/MonitorDataHandler.h"

#include <atomic>
#include <climits>
#include <cstdio>

#include "monitor/FileHandler.h"
#include "monitor/PlayHandler.h"
#include "monitor/RecordHandler.h"
#include "system/qt/ConditionVariable.h"
#include "system/qt/Lock.h"
#include "system/qt/LockGuard.h"
#include "system/qt/delay.h"
#include "system/qt/ticks.h"

namespace vlo {

namespace {

// How long after its tick a bytes record of the other direction waits for
// its thread [ms] before this caller takes it, which is a mismatch: only a
// replay that has gone astray gets that far, and the close of the window
// ends the wait at once, so it may be long enough for a thread that is
// merely late (the sanitizer builds on a loaded machine keep one back for
// over a second at the stop that ends a replay).
constexpr long kUnclaimedMsec = 5000;
// How often a wait for another log's reader looks again [us]: that reader
// is at work within the millisecond (a record released at its tick), and a
// capture call that waits for it is due now.
constexpr int kPollUsec = 100;

// The size field of a number: the length of its decimal text.
int decimalLength(long value) {
    char text[32];
    return std::snprintf(text, sizeof text, "%ld", value);
}

}  // namespace

struct MonitorDataHandler::pImpl {
    MonitorMode mode;
    std::string file_name;
    std::unique_ptr<RecordHandler> record;  // RecordMode only
    std::unique_ptr<PlayHandler> play;      // PlayMode only
    FileHandler* handler = nullptr;         // the one of the two, or null
    Lock lock;                              // guards the file: one record at a time
    // PlayMode: woken (with lock) each time a record has been taken, for a
    // thread that waits for another one to take the next record.
    ConditionVariable taken;
    // Where this log's reader was when waitForEarlierRecords() last waited
    // for it in vain; LONG_MIN while it never did.
    std::atomic<long> stalled_at{LONG_MIN};

    template <typename Payload>
    int fetch(int size, const char* comment, Payload payload, bool out_of_order = false) {
        if (!handler) {
            return -1;
        }
        LockGuard guard(lock);
        if (play && out_of_order) {
            play->takeNextOutOfOrder();
        }
        if (play && comment) {
            waitUntilNextIsOurs(comment);
        }
        const int recorded = handler->fetchHeader(size, comment);
        const int result = recorded < 0 ? -1 : payload(recorded);
        if (play) {
            play->readAhead();
            if (taken.isWaiting()) {
                taken.wakeOne();
            }
        }
        return result;
    }

    // Bytes records carry the direction as their comment. The stop of a
    // stream is sent by one thread while another one receives: when the next
    // record is one of the other direction, it belongs to the other thread,
    // which takes it at its tick; wait for that (releasing the lock) rather
    // than take it in the wrong place. A record that nobody takes within
    // kUnclaimedMsec after its tick is left to this caller, so a replay that
    // has gone astray fails instead of hanging. (On the replay's clock: one
    // of one's own that stands far in the future ends the wait at once.)
    void waitUntilNextIsOurs(const char* comment) {
        std::string next;
        long tick = 0;
        while (play->nextComment(next, tick) && !next.empty() && next != comment &&
               !play->isAbandoned() && !play->hasLeftRecording() &&
               play->now() <= tick + kUnclaimedMsec) {
            taken.sleep(lock, 5LL * 1000 * 1000);
        }
    }
};

MonitorDataHandler::MonitorDataHandler(const std::string& file_name, MonitorMode mode,
                                       PlaybackScheduler* scheduler)
    : pimpl(std::make_unique<pImpl>()) {
    pimpl->mode = mode;
    pimpl->file_name = file_name;
    if (mode == RecordMode) {
        pimpl->record = std::make_unique<RecordHandler>(file_name);
        pimpl->handler = pimpl->record.get();
    } else if (mode == PlayMode) {
        pimpl->play = std::make_unique<PlayHandler>(file_name, scheduler);
        pimpl->handler = pimpl->play.get();
    }
}

MonitorDataHandler::~MonitorDataHandler() = default;

MonitorMode MonitorDataHandler::mode() const {
    return pimpl->mode;
}

const std::string& MonitorDataHandler::fileName() const {
    return pimpl->file_name;
}

bool MonitorDataHandler::isOpen() const {
    return (pimpl->record && pimpl->record->isOpen()) || (pimpl->play && pimpl->play->isOpen());
}

std::string MonitorDataHandler::writeFailure() const {
    return pimpl->record ? pimpl->record->writeFailure() : std::string();
}

const char* MonitorDataHandler::what() const {
    if (pimpl->record) {
        return pimpl->record->what().c_str();
    }
    if (pimpl->play) {
        return pimpl->play->what().c_str();
    }
    return "";
}

long MonitorDataHandler::lastTick() const {
    return pimpl->play ? pimpl->play->lastTick() : -1;
}

long MonitorDataHandler::nextTick() const {
    return pimpl->play ? pimpl->play->progressTick() : -1;
}

bool MonitorDataHandler::isAbandoned() const {
    return pimpl->play && pimpl->play->isAbandoned();
}

bool MonitorDataHandler::reachedEnd() const {
    return pimpl->play && pimpl->play->reachedEnd();
}

bool MonitorDataHandler::runWasCut() const {
    return pimpl->play && pimpl->play->wasCut();
}

void MonitorDataHandler::waitForEarlierRecords(long tick, int msec) {
    if (!pimpl->play) {
        return;
    }
    // A reader that kept a caller waiting for the whole bound has stopped
    // asking (the replay has left the recording): until it moves again,
    // waiting for it on every call would only hold every caller up.
    if (pimpl->play->progressTick() == pimpl->stalled_at.load()) {
        return;
    }
    const long end = ticks() + msec;
    while (pimpl->play->progressTick() <= tick && !pimpl->play->isAbandoned() &&
           !pimpl->play->hasLeftRecording()) {
        if (ticks() >= end) {
            pimpl->stalled_at.store(pimpl->play->progressTick());
            return;
        }
        delayUsec(kPollUsec);
    }
}

void MonitorDataHandler::abandon() {
    if (pimpl->play) {
        pimpl->play->abandon();
    }
}

void MonitorDataHandler::waitForNextRecord() {
    if (pimpl->play) {
        LockGuard guard(pimpl->lock);
        pimpl->play->waitForNext();
    }
}

int MonitorDataHandler::fetch(char* data, int size, const char* comment) {
    return pimpl->fetch(size, comment, [&](int recorded) {
        return pimpl->handler->fetchBytes(data, data, recorded, size);
    });
}

int MonitorDataHandler::fetch(const char* data, int size, const char* comment) {
    return pimpl->fetch(size, comment, [&](int recorded) {
        return pimpl->handler->fetchBytes(data, nullptr, recorded, size);
    });
}

int MonitorDataHandler::fetch(bool& value, const char* comment) {
    return pimpl->fetch(1, comment, [&](int) { return pimpl->handler->fetchBool(value); });
}

int MonitorDataHandler::fetch(int& value, const char* comment) {
    return pimpl->fetch(decimalLength(value), comment,
                        [&](int) { return pimpl->handler->fetchInt(value); });
}

int MonitorDataHandler::fetch(short& value, const char* comment) {
    return pimpl->fetch(decimalLength(value), comment,
                        [&](int) { return pimpl->handler->fetchShort(value); });
}

int MonitorDataHandler::fetch(unsigned int& value, const char* comment) {
    return pimpl->fetch(decimalLength(static_cast<long>(value)), comment,
                        [&](int) { return pimpl->handler->fetchUnsigned(value); });
}

int MonitorDataHandler::fetch(long& value, const char* comment) {
    return pimpl->fetch(decimalLength(value), comment,
                        [&](int) { return pimpl->handler->fetchLong(value); });
}

int MonitorDataHandler::fetchOutOfOrder(int& value) {
    return pimpl->fetch(
        decimalLength(value), nullptr, [&](int) { return pimpl->handler->fetchInt(value); }, true);
}

int MonitorDataHandler::fetch(std::string& value, const char* comment) {
    return pimpl->fetch(static_cast<int>(value.size()), comment,
                        [&](int) { return pimpl->handler->fetchText(value); });
}

}  // namespace vlo
