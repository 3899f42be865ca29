// The play-mode log reader over arbitrary files, through every fetch kind.
//
// Input: one byte n, then n bytes naming the fetch kinds to use in turn
// (repeated until a fetch finds no record), then the log file itself. Each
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

#include "monitor/MonitorDataHandler.h"
#include "monitor/PlaybackScheduler.h"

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
    if (kinds.empty()) {
        return 0;
    }
    for (int i = 0; i < 512; ++i) {
        const std::uint8_t kind = kinds[static_cast<std::size_t>(i) % kinds.size()];
        int result = -1;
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
            case 3: {
                int value = 0;
                result = handler.fetch(value);
                break;
            }
            case 4: {
                short value = 0;
                result = handler.fetch(value);
                break;
            }
            case 5: {
                unsigned int value = 0;
                result = handler.fetch(value);
                break;
            }
            case 6: {
                long value = 0;
                result = handler.fetch(value);
                break;
            }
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
