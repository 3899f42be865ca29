// The protocol handler against arbitrary sensor bytes.
//
// Input: one byte choosing the operation (7: the controller's capture
// thread), one parameter byte, then the bytes
// the "sensor" sends. In the sensor bytes, 0x01 stands for a silence of
// 150 ms (longer than the wait between two bytes of a reply) and 0x02 for a
// silence of 1100 ms (longer than the wait for an echo); the scripted
// connection's virtual clock makes both cost nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ScriptedConnection.h"
#include "connections/ConnectionUtils.h"
#include "sensor/PyxCtrl.h"
#include "sensor/SensorParameter.h"
#include "sensor/TavoHandler.h"

namespace {

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

void queueScript(pyxtest::ScriptedConnection& con, const std::uint8_t* data, std::size_t size) {
    std::string chunk;
    int delay = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\x01' || c == '\x02') {
            con.queue(chunk, delay);
            chunk.clear();
            delay = c == '\x01' ? 150 : 1100;
        } else {
            chunk.push_back(c);
        }
    }
    con.queue(chunk, delay);
}

const char* const Commands[] = {"QT\r", "BM\r", "VV\r", "PP\r", "TM1\r", "TAVO2.0\r", "SS115200\r"};
const long Rates[] = {115200, 19200, 38400, 57600, 9600};

// A scan reply holds at most 9999 leading zeros plus two values (distance and
// intensity) per cluster of a 10000-step range, each repeated per step.
constexpr std::size_t MaxScanValues = 9999 + 2 * (10000 + 99);

// Requests the replies are checked against: none, and one of each kind.
const char* const Requests[] = {"",
                                "GD0044072501\r",
                                "MD0044072501000\r",
                                "MD0000000503005\r",
                                "ME0000001002000\r",
                                "MD00440725FF000\r",
                                "GS0000000001\r"};

void receiveScans(vlo::TavoHandler& handler, const std::string& request) {
    std::vector<long> data;
    for (int i = 0; i < 64; ++i) {
        long timestamp = -1;
        int remain = -7;
        int total = -7;
        const vlo::CaptureType type =
            handler.receiveCaptureData(data, &timestamp, &remain, &total, request, 1000);
        check(data.size() <= MaxScanValues);
        const bool scan = handler.lastReplyFault() == vlo::TavoHandler::NoFault &&
                          (type == vlo::TypeGD || type == vlo::TypeMD || type == vlo::TypeME);
        // Only a reply that checked out hands out values, and each is what
        // value characters can encode: never negative, never beyond 18 bits.
        check(scan || data.empty());
        for (long v : data) {
            check(v >= 0 && v < (1L << 18));
        }
        if (type != vlo::TypeMD && type != vlo::TypeME && type != vlo::TypeMxAck &&
            type != vlo::TypeGD && type != vlo::TypeInvalid) {
            break;
        }
    }
    const vlo::ReplyCounters c = handler.replyCounters();
    check(c.rejected() <= c.received);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const unsigned op = data[0] % 8;
    const unsigned param = data[1];
    pyxtest::ScriptedConnection con;
    con.connect("fuzz", 115200);
    con.setBaudrate(115200);
    if (param & 0x80) {
        con.setSendLimit(static_cast<int>(param & 0x07));
    }
    queueScript(con, data + 2, size - 2);

    vlo::TavoHandler handler;
    handler.setConnection(&con);
    switch (op) {
        case 0: {
            const char expected[] = {0, static_cast<char>(0xFF)};
            std::vector<std::string> lines;
            int status = 99;
            handler.command(&status, Commands[param % 7], expected, &lines);
            // Bounded: a flood is a failed command, not a list without end.
            check(lines.size() <= 32);
            for (const std::string& line : lines) {
                check(!line.empty() && line.size() <= 80);
            }
            break;
        }
        case 1:
            con.setBaudrateResult((param & 0x40) == 0);
            handler.connect("fuzz", Rates[param % 5]);
            break;
        case 2: {
            vlo::SensorParameter parameter;
            handler.loadParameter(parameter);
            break;
        }
        case 3:
            receiveScans(handler, Requests[param % 7]);
            break;
        case 4: {
            const std::size_t count = 1 + param % 90;
            std::vector<char> buffer(count + 1, '\x7f');
            for (int i = 0; i < 256; ++i) {
                const int n =
                    vlo::readline(&con, buffer.data(), count, static_cast<int>(param % 3) * 50);
                if (n < 0) {
                    break;
                }
                check(static_cast<std::size_t>(n) < count);
                check(buffer[static_cast<std::size_t>(n)] == '\0');
                check(std::memchr(buffer.data(), '\n', static_cast<std::size_t>(n)) == nullptr);
                check(std::memchr(buffer.data(), '\r', static_cast<std::size_t>(n)) == nullptr);
            }
            break;
        }
        case 5:
            vlo::skip(&con, static_cast<int>(param % 4) * 50, static_cast<int>(param / 64) * 30);
            check(con.size() == 0 || con.unread().size() > 0);
            break;
        default: {
            // A whole session over one stream of replies.
            if (!handler.connect("fuzz", Rates[param % 5])) {
                break;
            }
            vlo::SensorParameter parameter;
            handler.loadParameter(parameter);
            long stamp = 0;
            handler.sensorTimestamp(stamp);
            std::vector<std::string> lines;
            handler.versionLines(lines);
            handler.laserOn(true, false);
            receiveScans(handler, Requests[param % 7]);
            handler.laserOn(false, false);
            break;
        }
    }
    return 0;
}
