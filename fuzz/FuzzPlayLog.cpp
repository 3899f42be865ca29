// The play-mode log reader over arbitrary files, through every fetch kind,
// and the monitored connection's received bytes replayed from it
// (ReceivedBytes: line reads, reads of one byte and of many, push-backs and
// clears, records serving several calls).
//
// Input: one byte n, then n bytes naming the fetch kinds (or calls on the
// received bytes, see receiveBytes()) to use in turn (repeated until a fetch
// finds no record), then the log file itself. Each
// input gets a scheduler of its own (the run's timeline starts afresh) whose
// clock stands far in the future, so that no record waits for its tick and
// every record is read: the limits on ticks, lines, numbers and payloads
// are all reached.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ScriptedConnection.h"
#include "connections/ConnectionUtils.h"
#include "monitor/MonitorDataHandler.h"
#include "monitor/PlaybackScheduler.h"
#include "monitor/ReceivedBytes.h"
#include "system/qt/Lock.h"

namespace {

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

long farFuture() {
    return 1000L * 1000 * 1000;
}

const std::string& logPath() {
    static const std::string path = "/tmp/fuzz_playlog." + std::to_string(::getpid()) + ".log";
    return path;
}

// One call on the replayed received bytes: the kinds of 8 and above that are
// not a multiple of 8 (those below, and the multiples, are the fetch kinds);
// the low three bits choose the call, the rest (1 to 31) sizes it. False
// once no record could be had.
bool receiveBytes(vlo::ReceivedBytes& received, std::uint8_t kind) {
    const std::size_t size = kind >> 3;
    switch (kind % 8) {
        case 1:
        case 2: {  // a line into 9 to 249 bytes
            const std::size_t count = size * 8 + 1;
            std::vector<char> buffer(count + 1, '\x55');
            const int n = received.receiveLine(buffer.data(), count, kind % 8 == 1 ? 100 : 0);
            check(n >= 0 && static_cast<std::size_t>(n) <= count);
            check(buffer[count] == '\x55');
            // A line end only as the last byte stored.
            const std::size_t stored = static_cast<std::size_t>(n);
            const char* end = vlo::findLineEnd(buffer.data(), stored);
            check(end == nullptr || end == buffer.data() + stored - 1);
            break;
        }
        case 3: {  // one byte, or 2500 times the size: past the largest record
                   // that the chunk in hand takes
            const std::size_t count = size == 1 ? 1 : size * 2500;
            std::vector<char> buffer(count + 1, '\x55');
            const int n = received.receive(buffer.data(), count, 100);
            check(n >= -1 && (n < 0 || static_cast<std::size_t>(n) <= count));
            check(buffer[count] == '\x55');
            break;
        }
        case 4: {  // a few bytes
            const std::size_t count = size % 16 + 1;
            char buffer[17];
            buffer[count] = '\x55';
            const int n = received.receive(buffer, count, 0);
            check(n >= -1 && n <= static_cast<int>(count));
            check(buffer[count] == '\x55');
            break;
        }
        case 5:
            received.ungetc(static_cast<char>(size));
            break;
        case 6:
            received.clear();
            break;
        default: {
            char ch = 0;
            check(received.receive(&ch, 1, 0) <= 1);
            break;
        }
    }
    return !received.replayFailed();
}

// One number record read as T (its value is of no interest here).
template <typename T>
int fetchNumber(vlo::MonitorDataHandler& handler) {
    T value = 0;
    return handler.fetch(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::size_t n = data[0] % 32;
    if (size < 1 + n) {
        return 0;
    }
    const std::vector<std::uint8_t> kinds(data + 1, data + 1 + n);
    {
        std::FILE* file = std::fopen(logPath().c_str(), "wb");
        if (file == nullptr) {
            return 0;
        }
        std::fwrite(data + 1 + n, 1, size - 1 - n, file);
        std::fclose(file);
    }

    vlo::PlaybackScheduler scheduler(&farFuture);
    vlo::MonitorDataHandler handler(logPath(), vlo::PlayMode, &scheduler);
    pyxtest::ScriptedConnection never_opened;
    vlo::Lock record_lock;
    vlo::ReceivedBytes received(handler, never_opened, record_lock);
    if (kinds.empty()) {
        return 0;
    }
    for (int i = 0; i < 512; ++i) {
        const std::uint8_t kind = kinds[static_cast<std::size_t>(i) % kinds.size()];
        int result = -1;
        if (kind >= 8 && kind % 8 != 0) {
            if (!receiveBytes(received, kind)) {
                break;  // no record
            }
            continue;
        }
        switch (kind % 8) {
            case 0: {  // bytes received into a buffer of 0..31 times 256 bytes
                const int capacity = (kind >> 3) * 256;
                std::vector<char> buffer(static_cast<std::size_t>(capacity) + 1, '\x55');
                result = handler.fetch(buffer.data(), capacity, "recv()");
                check(result <= capacity);
                check(buffer[static_cast<std::size_t>(capacity)] == '\x55');
                break;
            }
            case 1: {  // bytes sent
                const char sent[] = "QT\r";
                result = handler.fetch(sent, 3, "send()");
                break;
            }
            case 2: {
                bool value = false;
                result = handler.fetch(value);
                check(result == -1 || result == static_cast<int>(value));
                break;
            }
            case 3:
                result = fetchNumber<int>(handler);
                break;
            case 4:
                result = fetchNumber<short>(handler);
                break;
            case 5:
                result = fetchNumber<unsigned int>(handler);
                break;
            case 6:
                result = fetchNumber<long>(handler);
                break;
            default: {
                std::string value;
                result = handler.fetch(value);
                check(result == -1 || static_cast<std::size_t>(result) == value.size());
                break;
            }
        }
        if (result == -1 && kind % 8 != 3 && kind % 8 != 4 && kind % 8 != 6) {
            break;  // no record (a number may read -1 as its value)
        }
    }
    return 0;
}
