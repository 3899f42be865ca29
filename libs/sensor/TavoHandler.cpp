#include "sensor/TavoHandler.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "connections/Connection.h"
#include "connections/ConnectionUtils.h"
#include "sensor/CaptureSettings.h"
#include "sensor/SensorParameter.h"
#include "system/qt/ticks.h"

namespace vlo {

namespace {

// Every line of the protocol fits in 80 characters.
constexpr std::size_t LineSize = 81;
constexpr int EchoTimeout = 1000;  // [ms] per byte: the sensor may be busy
constexpr int LineTimeout = 100;   // [ms] per byte within a reply
constexpr int SilenceTimeout = 100;
// The longest a probe waits for a talking line to go quiet [ms]: a sensor
// that hears the stop finishes the scan it is sending (an intensity scan
// takes about 3.6 s at 19200 bit/s). A line that talks on is a stream at
// another rate, heard as noise.
constexpr long DrainLimit = 5000;

const char AcceptZero[] = {0x00, static_cast<char>(0xFF)};

// The byte's value as a signed byte, the same whatever the signedness of char.
int signedByte(char ch) {
    const int u = static_cast<unsigned char>(ch);
    return (u >= 0x80) ? u - 0x100 : u;
}

int hexDigit(char ch) {
    if (ch >= '0' && ch <= '9') {
        return ch - '0';
    }
    if (ch >= 'A' && ch <= 'F') {
        return ch - 'A' + 10;
    }
    if (ch >= 'a' && ch <= 'f') {
        return ch - 'a' + 10;
    }
    return -1;
}

// Hex digits from the start of text, at most size of them; stops at the
// first character that is not one.
int readHex(const char* text, std::size_t size) {
    int value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0) {
            break;
        }
        value = value * 16 + digit;
    }
    return value;
}

// Decimal digits from the start of text, at most size of them; stops at the
// first character that is not one. Saturates instead of overflowing.
std::int32_t readDecimal(const char* text, std::size_t size) {
    std::int64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            break;
        }
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), INT32_MAX);
    }
    return static_cast<std::int32_t>(value);
}

std::int32_t readDecimal(const std::string& text, std::size_t from) {
    if (from >= text.size()) {
        return 0;
    }
    return readDecimal(text.data() + from, text.size() - from);
}

// Discards input until SilenceTimeout passes without a byte. False when the
// line does not go quiet within DrainLimit, counted on the clock and in
// bytes at the line's rate (10 bits a byte), whichever comes first.
bool drainUntilSilence(Connection* con, long rate) {
    const long start = ticks();
    const long budget = std::max(rate, 9600L) / 10 * DrainLimit / 1000;
    long count = 0;
    char ch;
    while (con->receive(&ch, 1, SilenceTimeout) > 0) {
        if (++count > budget || ticks() - start > DrainLimit) {
            return false;
        }
    }
    return true;
}

}  // namespace

struct TavoHandler::pImpl {
    std::string error_message_ = "no error.";
    Connection* con_ = nullptr;
    // Atomic because a stop of a stream reads them on another thread than the
    // one that reads the stream and writes them.
    std::atomic<LaserState> laser_state_{LaserUndetermined};
    std::atomic<bool> streaming_{false};

    bool commandAcceptingZero(int* status, const char* send_command,
                              std::vector<std::string>* lines = nullptr) {
        return command(status, send_command, AcceptZero, lines);
    }

    bool command(int* status_out, const char* send_command, const char* expected,
                 std::vector<std::string>* lines);
    bool changeBaudrate(long baudrate);
};

bool TavoHandler::pImpl::command(int* status_out, const char* send_command, const char* expected,
                                 std::vector<std::string>* lines) {
    int local_status;
    int& status = status_out ? *status_out : local_status;
    status = -1;

    if (!con_) {
        error_message_ = "no connection.";
        return false;
    }

    const std::size_t length = std::strlen(send_command);
    if (con_->send(send_command, length) != static_cast<int>(length)) {
        status = -3;
        return false;
    }

    char buffer[LineSize];
    int n = readline(con_, buffer, sizeof(buffer), EchoTimeout);
    if (n < 0) {
        error_message_ = "response timeout.";
        status = -1;
        return false;
    }
    if (length == 0 || static_cast<std::size_t>(n) != length - 1 ||
        std::memcmp(buffer, send_command, length - 1) != 0) {
        error_message_ = std::string("mismatch response: ") + buffer;
        status = -2;
        return false;
    }

    n = readline(con_, buffer, sizeof(buffer), LineTimeout);
    if (n < 0) {
        error_message_ = "response timeout.";
        status = -1;
        return false;
    }
    if (n == 3) {
        if (!checkSum(buffer, 2, buffer[2])) {
            status = -4;
            return false;
        }
        status = readHex(buffer, 2);
    } else if (n == 1) {
        status = -std::max(hexDigit(buffer[0]), 0);
    }

    while ((n = readline(con_, buffer, sizeof(buffer), LineTimeout)) > 0) {
        if (lines) {
            lines->emplace_back(buffer, static_cast<std::size_t>(n));
        }
    }

    if (!expected) {
        return false;
    }
    for (const char* e = expected; static_cast<unsigned char>(*e) != 0xFF; ++e) {
        if (signedByte(*e) == status) {
            return true;
        }
    }
    return false;
}

bool TavoHandler::pImpl::changeBaudrate(long baudrate) {
    if (con_->baudrate() == baudrate) {
        return true;
    }
    if (baudrate != 19200 && baudrate != 38400 && baudrate != 57600 && baudrate != 115200) {
        error_message_ = "SS command fail.";
        return false;
    }
    char ss[] = "SSxxxxxx\r";
    static_assert(sizeof(ss) == 10, "SS command buffer");
    std::snprintf(ss, sizeof(ss), "SS%06ld\r", baudrate);
    int status;
    if (!commandAcceptingZero(&status, ss)) {
        error_message_ = "SS command fail.";
        return false;
    }
    if (!con_->setBaudrate(baudrate)) {
        error_message_ = con_->what();
        return false;
    }
    return true;
}

TavoHandler::TavoHandler() : pimpl(new pImpl) {}

TavoHandler::~TavoHandler() = default;

const char* TavoHandler::what() const {
    return pimpl->error_message_.c_str();
}

void TavoHandler::setConnection(Connection* con) {
    pimpl->con_ = con;
}

Connection* TavoHandler::connection() const {
    return pimpl->con_;
}

int TavoHandler::send(const char* data, std::size_t count) {
    if (!pimpl->con_) {
        pimpl->error_message_ = "no connection.";
        return -1;
    }
    return pimpl->con_->send(data, count);
}

int TavoHandler::receive(char* data, std::size_t count, int timeout) {
    if (!pimpl->con_) {
        pimpl->error_message_ = "no connection.";
        return -1;
    }
    return pimpl->con_->receive(data, count, timeout);
}

bool TavoHandler::command(int* status, const char* send_command, const char* expected,
                          std::vector<std::string>* lines) {
    return pimpl->command(status, send_command, expected, lines);
}

bool TavoHandler::laserOn(bool on, bool force) {
    const LaserState wanted = on ? LaserOn : LaserOff;
    if (!force && pimpl->laser_state_ == wanted) {
        return true;
    }

    int status;
    if (on) {
        if (!pimpl->commandAcceptingZero(&status, "BM\r")) {
            pimpl->error_message_ = "BM fail.";
            return false;
        }
        pimpl->laser_state_ = LaserOn;
        return true;
    }

    if (pimpl->streaming_) {
        // The stream's reader meets the echo and records the stop.
        if (!pimpl->con_) {
            pimpl->error_message_ = "no connection.";
            return false;
        }
        pimpl->con_->send("QT\r", 3);
        return true;
    }
    if (!pimpl->commandAcceptingZero(&status, "QT\r")) {
        return false;
    }
    pimpl->laser_state_ = LaserOff;
    return true;
}

bool TavoHandler::setTimestampMode(bool on) {
    char tm[] = "TMx\r";
    tm[2] = on ? '0' : '2';
    int status;
    if (!pimpl->commandAcceptingZero(&status, tm)) {
        pimpl->error_message_ = on ? "TM0 fail." : "TM2 fail.";
        return false;
    }
    pimpl->laser_state_ = LaserOff;
    return true;
}

bool TavoHandler::sensorTimestamp(long& value) {
    std::vector<std::string> lines;
    int status;
    if (!pimpl->commandAcceptingZero(&status, "TM1\r", &lines)) {
        pimpl->error_message_ = "TM1 fail.";
        return false;
    }
    if (lines.size() != 1 || lines.front().size() != 5) {
        pimpl->error_message_ = "response mismatch.";
        return false;
    }
    value = decode(lines.front().data(), 4);
    return true;
}

bool TavoHandler::versionLines(std::vector<std::string>& lines) {
    int status;
    return pimpl->commandAcceptingZero(&status, "VV\r", &lines);
}

bool TavoHandler::connect(const char* device, long baudrate) {
    Connection* con = pimpl->con_;
    if (!con) {
        pimpl->error_message_ = "no connection.";
        return false;
    }
    if (!con->connect(device, baudrate)) {
        pimpl->error_message_ = con->what();
        return false;
    }

    long candidates[] = {115200, 19200, 38400};
    if (baudrate == 19200) {
        std::swap(candidates[0], candidates[1]);
    } else if (baudrate == 38400) {
        std::swap(candidates[0], candidates[2]);
    }

    for (long candidate : candidates) {
        if (!con->setBaudrate(candidate)) {
            pimpl->error_message_ = con->what();
            return false;
        }
        int status;
        bool accepted = pimpl->commandAcceptingZero(&status, "QT\r");
        if (!accepted && status == -2) {
            // Something talks at this rate: a stream still running, which
            // the QT stops, or a stream at another rate, heard as noise that
            // may pause between scans. Once the line is quiet, only a second
            // probe tells the two apart.
            if (!drainUntilSilence(con, candidate)) {
                pimpl->error_message_ = "baudrate is not detected.";
                continue;
            }
            accepted = pimpl->commandAcceptingZero(&status, "QT\r");
        }
        if (accepted) {
            pimpl->laser_state_ = LaserOff;
            return pimpl->changeBaudrate(baudrate);
        }
        switch (status) {
            case -1:
            case -2:
                pimpl->error_message_ = "baudrate is not detected.";
                break;
            case -14:
                // A TAVO 1.1 sensor answers with one status character.
                if (!pimpl->commandAcceptingZero(&status, "TAVO2.0\r")) {
                    pimpl->error_message_ =
                        "TAVO1.1 protocol is not supported. Please update PYX firmware.";
                    return false;
                }
                return pimpl->changeBaudrate(baudrate);
            case 14:
                // Left in time-stamp mode.
                if (pimpl->commandAcceptingZero(&status, "TM2\r")) {
                    pimpl->laser_state_ = LaserOff;
                    return pimpl->changeBaudrate(baudrate);
                }
                break;
            default:
                break;
        }
    }
    return false;
}

bool TavoHandler::loadParameter(SensorParameter& parameter) {
    std::vector<std::string> lines;
    int status;
    if (!pimpl->commandAcceptingZero(&status, "PP\r", &lines)) {
        pimpl->error_message_ = "PP fail.";
        return false;
    }
    constexpr std::size_t Tag = 5;  // "MODL:" and the like, not tested
    const bool well_formed =
        lines.size() == 8 && std::all_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.size() >= Tag;
        });
    if (!well_formed) {
        pimpl->error_message_ = "Invalid PP response.";
        return false;
    }

    // The model line ends with ';' and the checksum character.
    const std::string& model = lines[0];
    parameter.model =
        (model.size() > 7) ? model.substr(Tag, model.size() - Tag - 2) : model.substr(Tag);
    parameter.min_distance = readDecimal(lines[1], Tag);
    parameter.max_distance = readDecimal(lines[2], Tag);
    parameter.steps_per_revolution = readDecimal(lines[3], Tag);
    parameter.first_step = readDecimal(lines[4], Tag);
    parameter.last_step = readDecimal(lines[5], Tag);
    parameter.front_step = readDecimal(lines[6], Tag);
    parameter.scan_rpm = readDecimal(lines[7], Tag);
    return true;
}

CaptureType TavoHandler::receiveCaptureData(std::vector<long>& data, long* timestamp,
                                            int* remain_times, int* total_times) {
    data.clear();
    CaptureSettings settings;
    CaptureType result = TypeUnknown;
    int timeout = EchoTimeout;
    Connection* con = pimpl->con_;
    if (!con) {
        pimpl->error_message_ = "no connection.";
        if (remain_times) {
            *remain_times = settings.capture_times;
        }
        return result;
    }

    // Most entries of data a valid reply can produce; 0 until an echo of a
    // scan request sets it, as data lines of anything else are not decoded.
    std::size_t limit = 0;
    char pending[4];  // characters of a value begun on an earlier line
    int pending_size = 0;

    char line[LineSize];
    for (int index = 0;; ++index, timeout = LineTimeout) {
        const int n = readline(con, line, sizeof(line), timeout);
        if (n <= 0) {
            if (remain_times) {
                *remain_times = settings.capture_times;
            }
            return result;
        }

        if (index == 0) {
            const auto is = [&line](const char* name) {
                return line[0] == name[0] && line[1] == name[1];
            };
            int length = 0;
            const char* malformed = nullptr;
            if (is("GD") || is("GS")) {
                length = 12;
                malformed = "Invalid Gx packet has arrived.";
                result = TypeGD;
                settings.data_bytes = is("GD") ? 3 : 2;
            } else if (is("MD") || is("MS")) {
                length = 15;
                malformed = "Invalid Mx packet has arrived.";
                result = TypeMD;
                settings.data_bytes = is("MD") ? 3 : 2;
            } else if (is("ME")) {
                length = 15;
                malformed = "Invalid ME packet has arrived.";
                result = TypeME;
                settings.data_bytes = 3;
            } else if (is("QT")) {
                settings.capture_times = 0;
                pimpl->laser_state_ = LaserOff;
                pimpl->streaming_ = false;
                continue;
            } else {
                return TypeInvalid;
            }
            if (n != length) {
                pimpl->error_message_ = malformed;
                if (remain_times) {
                    *remain_times = settings.capture_times;
                }
                return TypeUnknown;
            }
            settings.range_first = readDecimal(line + 2, 4);
            settings.range_last = readDecimal(line + 6, 4);
            settings.line_group = std::max(readDecimal(line + 10, 2), 1);
            if (result != TypeGD) {
                settings.frame_skips = readDecimal(line + 12, 1);
                settings.capture_times = readDecimal(line + 13, 2);
                pimpl->streaming_ = (settings.capture_times != 1);
                pimpl->laser_state_ = LaserOn;
            }

            // A reply carries one value per cluster of the range (an
            // intensity request two), and its last cluster may run past
            // range_last.
            const std::size_t group = static_cast<std::size_t>(settings.line_group);
            const std::size_t steps = static_cast<std::size_t>(
                std::max(settings.range_last - settings.range_first + 1, 0));
            const std::size_t values = (steps / group + 1) * (result == TypeME ? 2 : 1);
            const std::size_t zeros = static_cast<std::size_t>(settings.range_first);
            limit = zeros + values * group;
            const std::size_t expected_values =
                ((steps + group - 1) / group) * (result == TypeME ? 2 : 1);
            data.reserve(std::max(zeros + expected_values * group,
                                  static_cast<std::size_t>(settings.range_last) + 1));
            continue;
        }

        if (!checkSum(line, n - 1, line[n - 1])) {
            std::fprintf(stderr, "checksum error: %s\n", line);
            return TypeInvalid;
        }

        if (index == 1) {
            settings.status = readDecimal(line, std::min(n, 2));
            if (settings.status == 0 && (result == TypeMD || result == TypeME)) {
                if (total_times) {
                    *total_times = settings.capture_times;
                }
                result = TypeMxAck;
            }
            continue;
        }
        if (index == 2) {
            if (timestamp) {
                *timestamp = decode(line, static_cast<std::size_t>(std::min(n, 4)));
            }
            continue;
        }

        if (limit == 0) {
            continue;  // no scan echo: nothing to decode into
        }
        if (index == 3 && settings.range_first > 0) {
            data.insert(data.end(), static_cast<std::size_t>(settings.range_first), 0L);
        }
        const int bytes = settings.data_bytes;
        const std::size_t group = static_cast<std::size_t>(settings.line_group);
        for (int i = 0; i < n - 1; ++i) {
            pending[pending_size++] = line[i];
            if (pending_size < bytes) {
                continue;
            }
            pending_size = 0;
            if (data.size() + group > limit) {
                // More values than the request asked for: a reply that
                // does not end must not grow data without bound.
                pimpl->error_message_ = "Invalid scan data has arrived.";
                return TypeInvalid;
            }
            data.insert(data.end(), group, decode(pending, static_cast<std::size_t>(bytes)));
        }
    }
}

bool TavoHandler::checkSum(const char* data, int size, char checksum) {
    unsigned int sum = 0;
    for (int i = 0; i < size; ++i) {
        sum += static_cast<unsigned char>(data[i]);
    }
    return ((sum & 0x3Fu) + 0x30u) == static_cast<unsigned char>(checksum);
}

long TavoHandler::decode(const char* data, std::size_t size) {
    // Modulo 2^32, as the wire format's 32-bit arithmetic; a character below
    // '0' contributes a negative value, whose upper bits fill the word.
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint32_t bits = static_cast<std::uint32_t>(signedByte(data[i]) - 0x30);
        value = (value << 6) | bits;
    }
    const std::int64_t wide = static_cast<std::int64_t>(value);
    return static_cast<long>(value >= 0x80000000u ? wide - 0x100000000LL : wide);
}

TavoHandler::LaserState TavoHandler::laserState() const {
    return pimpl->laser_state_;
}

bool TavoHandler::isStreaming() const {
    return pimpl->streaming_;
}

}  // namespace vlo
