#include "monitor/MonitorDataHandler.h"

#include <cstdio>

#include "monitor/FileHandler.h"
#include "monitor/PlayHandler.h"
#include "monitor/RecordHandler.h"
#include "system/qt/Lock.h"
#include "system/qt/LockGuard.h"

namespace vlo {

namespace {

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

    template <typename Payload>
    int fetch(int size, const char* comment, Payload payload) {
        if (!handler) {
            return -1;
        }
        LockGuard guard(lock);
        const int recorded = handler->fetchHeader(size, comment);
        if (recorded < 0) {
            return -1;
        }
        return payload(recorded);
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

void MonitorDataHandler::abandon() {
    if (pimpl->play) {
        pimpl->play->abandon();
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

int MonitorDataHandler::fetch(std::string& value, const char* comment) {
    return pimpl->fetch(static_cast<int>(value.size()), comment,
                        [&](int) { return pimpl->handler->fetchText(value); });
}

}  // namespace vlo
