#include "monitor/RecordHandler.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "monitor/LogFiles.h"
#include "monitor/LogFlusher.h"
#include "system/qt/ticks.h"

namespace vlo {

struct RecordHandler::pImpl {
    std::FILE* file = nullptr;  // null when the open failed
    std::string what;
    std::string name;
    // Guards write_failure: the first failure found is the one kept.
    std::mutex failure_lock;
    std::string write_failure;
    // errno of the first write here that failed (the stream's error
    // indicator keeps no reason, and errno is gone by the time it is asked).
    std::atomic<int> write_code{0};

    // After a record's writes, on the writing thread.
    void noteFailure() {
        const int code = errno;
        if (write_code.load() == 0 && std::ferror(file) != 0) {
            write_code.store(code != 0 ? code : EIO);
        }
    }
    void number(long value) {
        if (file) {
            std::fprintf(file, "%ld\n", value);
            noteFailure();
        }
    }
};

RecordHandler::RecordHandler(const std::string& file_name) : pimpl(std::make_unique<pImpl>()) {
    pimpl->name = file_name;
    std::string reason;
    pimpl->file = createLog(file_name, reason);
    if (!pimpl->file) {
        pimpl->what = "open log file: " + file_name + ": " + reason;
        std::fprintf(stderr, "%s\n", pimpl->what.c_str());
        return;
    }
    LogFlusher::add(pimpl->file);
}

RecordHandler::~RecordHandler() {
    if (pimpl->file) {
        LogFlusher::remove(pimpl->file);
        std::fclose(pimpl->file);
    }
}

bool RecordHandler::isOpen() const {
    return pimpl->file != nullptr;
}

const std::string& RecordHandler::what() const {
    return pimpl->what;
}

std::string RecordHandler::writeFailure() const {
    std::lock_guard<std::mutex> hold(pimpl->failure_lock);
    if (pimpl->write_failure.empty() && pimpl->file) {
        errno = 0;
        // The stream keeps its error indicator; the flush tells a failure
        // still in its buffer, with errno.
        const bool failed = std::fflush(pimpl->file) != 0 || std::ferror(pimpl->file) != 0;
        if (failed) {
            // Met first by the flusher (its errno is the one to trust) or by
            // a write here.
            int code = errno != 0 ? errno : LogFlusher::failureOf(pimpl->file);
            if (code == 0) {
                code = pimpl->write_code.load();
            }
            pimpl->write_failure = "write log file: " + pimpl->name + ": " +
                                   (code != 0 ? std::strerror(code) : "write error");
        }
    }
    return pimpl->write_failure;
}

int RecordHandler::fetchHeader(int size, const char* comment) {
    if (pimpl->file) {
        std::fprintf(pimpl->file, "%ld,%d", ticks(), size);
        if (comment) {
            std::fprintf(pimpl->file, " # %s", comment);
        }
        std::fputc('\n', pimpl->file);
        pimpl->noteFailure();
    }
    return size;
}

int RecordHandler::fetchBytes(const char* source, char*, int size, int) {
    if (pimpl->file) {
        if (size > 0 && source) {
            std::fwrite(source, 1, static_cast<std::size_t>(size), pimpl->file);
        } else {
            // No bytes given for a positive size: keep the record's length.
            for (int i = 0; i < size; ++i) {
                std::fputc('\0', pimpl->file);
            }
        }
        std::fputc('\n', pimpl->file);
        pimpl->noteFailure();
    }
    return size;
}

int RecordHandler::fetchText(std::string& value) {
    if (pimpl->file) {
        std::fwrite(value.data(), 1, value.size(), pimpl->file);
        std::fputc('\n', pimpl->file);
        pimpl->noteFailure();
    }
    return static_cast<int>(value.size());
}

int RecordHandler::fetchBool(bool& value) {
    if (pimpl->file) {
        std::fputs(value ? "1\n" : "0\n", pimpl->file);
        pimpl->noteFailure();
    }
    return value ? 1 : 0;
}

int RecordHandler::fetchInt(int& value) {
    pimpl->number(value);
    return value;
}

int RecordHandler::fetchUnsigned(unsigned int& value) {
    pimpl->number(static_cast<long>(value));
    return static_cast<int>(value);
}

int RecordHandler::fetchShort(short& value) {
    pimpl->number(value);
    return value;
}

int RecordHandler::fetchLong(long& value) {
    pimpl->number(value);
    return static_cast<int>(value);
}

}  // namespace vlo
