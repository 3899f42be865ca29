#include "sensor/TavoHandler.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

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

// A wait for the first byte of a line is cut into slices this long [ms], so
// that a read deadline set meanwhile by another thread ends it soon.
constexpr int WaitSlice = 100;
// Lines read without a wait between two looks at the clock.
constexpr int ClockEveryLines = 8;

// The data lines a command's reply may carry: PP has 8, VV a handful, the
// rest none. A reply that goes on is a flood, not a reply.
constexpr std::size_t MaxCommandLines = 32;
// On top of a reply's bytes at the line's rate [ms].
constexpr long ReplyMarginMsec = 1000;
// The lowest rate a reply's time bound is worked out with [bit/s]; also for
// connections without one (TCP/IP).
constexpr long SlowestRate = 9600;

// The largest scan reply: 10000 steps, two values of three characters each,
// in lines of 64, plus echo, status and time stamp.
constexpr std::size_t LargestScanBytes = 2 * 3 * 10000 + (2 * 3 * 10000 / 64 + 1) * 2 + 64;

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

// A PP field's value: 1 to 10 digits that fit an int32.
bool parameterNumber(const std::string& text, std::int32_t* value) {
    if (text.empty() || text.size() > 10 ||
        !std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
        return false;
    }
    const long long v = std::stoll(text);
    if (v > INT32_MAX) {
        return false;
    }
    *value = static_cast<std::int32_t>(v);
    return true;
}

bool allDecimal(const char* text, std::size_t size) {
    return std::all_of(text, text + size, [](char ch) { return ch >= '0' && ch <= '9'; });
}

// The characters of the six-bit value encoding, '0' to 'o'.
bool inAlphabet(char ch) {
    return ch >= '0' && ch <= 'o';
}

// The byte sum of size characters, and whether every one is in the
// alphabet. Eight characters at a time in one 64-bit word: the checks of a
// data line cost about as much as copying it.
bool sumInAlphabet(const char* p, std::size_t size, unsigned int& sum) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    constexpr std::uint64_t lanes = 0x00FF00FF00FF00FFull;
    std::uint64_t outside = 0;
    std::uint64_t total = 0;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        // A high bit, a byte below '0' (0x30), or one above 'o' (0x6F): the
        // last two tests hold for bytes under 0x80, which the first covers.
        outside |=
            (w & highs) | ((w - ones * 0x30) & ~w & highs) | ((w + ones * (0x7F - 0x6F)) & highs);
        const std::uint64_t pairs = (w & lanes) + ((w >> 8) & lanes);
        total += (pairs * 0x0001000100010001ull) >> 48;
    }
    bool alphabet = outside == 0;
    unsigned int rest = 0;
    for (; i < size; ++i) {
        rest += static_cast<unsigned char>(p[i]);
        alphabet &= inAlphabet(p[i]);
    }
    sum = static_cast<unsigned int>(total) + rest;
    return alphabet;
}

// A command or request without its final CR, for messages.
std::string withoutCr(const std::string& text) {
    return (!text.empty() && text.back() == '\r') ? text.substr(0, text.size() - 1) : text;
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

// How one line read ended.
struct Line {
    int size = -1;          // characters stored; -1: nothing arrived
    bool complete = false;  // ended by its line end, not by silence or a full buffer
};

// One scan reply as it is read and checked.
struct ScanReply {
    CaptureSettings settings;  // from the echo
    CaptureType type = TypeUnknown;
    std::string echo;             // as received, for messages
    bool intensity_flag = false;  // MD/MS with "FF" in the cluster field
    std::size_t values = 0;       // values the echo's range and cluster give
    std::size_t decoded = 0;
    char pending[4] = {};  // characters of a value begun on an earlier line
    int pending_size = 0;
    std::size_t bytes = 0;       // read so far, line ends included
    std::size_t byte_limit = 0;  // the most the reply may take
    long deadline = -1;          // [ticks] the reply is cut off after
    bool ended = false;          // its empty line has been read
    long timestamp = 0;
    TavoHandler::ReplyFault fault = TavoHandler::NoFault;
    bool echo_ok = false;  // the echo checked out: its count may be believed
};

// A value of bytes (2 or 3) characters, all of them in '0'..'o' (checked
// before): at most 18 bits, so no wrap-around as in decode().
long decodeValue(const char* p, std::size_t bytes) {
    long value = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        value = (value << 6) | (p[i] - 0x30);
    }
    return value;
}

// The common case of decodeValue(): three characters, no loop.
long decodeValue3(const char* p) {
    return (static_cast<long>(p[0] - 0x30) << 12) | (static_cast<long>(p[1] - 0x30) << 6) |
           static_cast<long>(p[2] - 0x30);
}

// Where the decoded values of a scan go: into the data vector, sized for the
// values the echo gives, each value cluster-count (group) times.
struct DataSink {
    long* next;         // the slot of the next value
    std::size_t group;  // slots per value
    std::size_t bytes;  // characters per value

    // False, writing nothing, once the echo's count of values is exceeded.
    bool put(ScanReply& reply, long value) {
        if (++reply.decoded > reply.values) {
            return false;
        }
        if (group == 1) {
            *next++ = value;
        } else {
            next = std::fill_n(next, group, value);
        }
        return true;
    }
};

// How a reply ended.
enum class ReplyEnd {
    Silence,       // nothing arrived (or no connection)
    Stop,          // the answer to a stop
    Rejected,      // no scan: reply.fault says why
    Refused,       // the sensor refused the request
    Acknowledged,  // a stream request was accepted
    Scan,          // a scan, or (within the steps) one still to be read
};

}  // namespace

struct TavoHandler::pImpl {
    std::string error_message_ = "no error.";
    // The kind of error_message_, for callers that act on it.
    ScanFailure::Reason reason_ = ScanFailure::None;
    void setError(const std::string& text, ScanFailure::Reason reason = ScanFailure::Other) {
        error_message_ = text;
        reason_ = reason;
    }
    Connection* con_ = nullptr;
    // The rate a connect() probes, for other threads to show; 0 outside.
    std::atomic<long> probing_rate_{0};
    // Atomic because a stop of a stream reads them on another thread than the
    // one that reads the stream and writes them.
    std::atomic<LaserState> laser_state_{LaserUndetermined};
    std::atomic<bool> streaming_{false};
    std::atomic<long> read_deadline_{-1};

    // Written by the reading thread, read from any.
    std::atomic<std::int64_t> received_{0};
    std::atomic<std::int64_t> rejected_[LengthFault + 1] = {};
    // Written by connect(), read from any thread.
    std::atomic<std::int64_t> probes_{0};
    std::atomic<std::int64_t> rate_changes_{0};
    ReplyFault last_fault_ = NoFault;
    CaptureType last_echo_kind_ = TypeUnknown;
    // readLine()'s look at the clock: lines read since, and the deadline it
    // was compared with (a new deadline is looked at at once). The reading
    // thread only.
    int lines_since_clock_ = 0;
    long last_deadline_ = -1;

    bool commandAcceptingZero(int* status, const char* send_command,
                              std::vector<std::string>* lines = nullptr) {
        return command(status, send_command, AcceptZero, lines);
    }

    bool command(int* status_out, const char* send_command, const char* expected,
                 std::vector<std::string>* lines);
    bool readCommandHead(int& status, const char* send_command, long end);
    bool readCommandLines(int& status, const std::string& name, std::vector<std::string>* lines,
                          long limit, long end);
    bool changeBaudrate(long baudrate);
    // How the link probe at one rate ended: the sensor answered (the link
    // then goes to the wanted rate), no sensor is heard at this rate (the
    // next one is tried), or the connect fails here (error_message_ says
    // why, or the command's own text does).
    enum class Probe { Answered, NotHere, Failed };
    // The rates the probe tries, the wanted one first among the sensor's
    // power-up rates.
    static std::array<long, 3> probeOrder(long baudrate);
    Probe probeAt(long rate);
    // A command's own failure text, unless the reply had no end: that text
    // says more.
    void failed(int status, const char* text) {
        if (status != -5) {
            // -3: the send failed, the line with it.
            setError(text, status == -3 ? ScanFailure::LinkLost : ScanFailure::Other);
        }
    }
    // A command that must be accepted with status 0; on failure, its own
    // text `fail_text` as failed() gives it.
    bool commandOrFail(const char* send_command, const char* fail_text,
                       std::vector<std::string>* lines = nullptr) {
        int status;
        if (!commandAcceptingZero(&status, send_command, lines)) {
            failed(status, fail_text);
            return false;
        }
        return true;
    }

    // The reply's own deadline, or the read deadline when that comes first.
    long deadline(long reply_deadline) const {
        const long read = read_deadline_.load();
        if (read < 0) {
            return reply_deadline;
        }
        return reply_deadline < 0 ? read : std::min(read, reply_deadline);
    }
    // [ms] for bytes at the line's rate, 10 bits a byte.
    long transferMsec(std::size_t bytes) const {
        const long rate = std::max(con_->baudrate(), SlowestRate);
        return static_cast<long>((static_cast<long long>(bytes) * 10 * 1000 + rate - 1) / rate);
    }

    Line readLine(char* buffer, std::size_t size, int first_wait, int byte_wait,
                  long reply_deadline);
    bool waitForByte(char& ch, int wait, long reply_deadline);

    // The steps of receiveCaptureData().
    ReplyEnd readReply(ScanReply& reply, const std::string& request, int echo_timeout,
                       std::vector<long>& data);
    ReplyEnd readFirstLine(ScanReply& reply, const std::string& request, int echo_timeout);
    ReplyEnd readStatusAndKind(ScanReply& reply, const std::string& request);
    ReplyEnd acknowledge(ScanReply& reply);
    ReplyFault readEcho(ScanReply& reply, const std::string& request, const char* line, int n);
    static bool matchesRequest(const ScanReply& reply, const std::string& request,
                               std::size_t length);
    static void expectValues(ScanReply& reply);
    ReplyFault readStatus(ScanReply& reply);
    ReplyFault readTimestamp(ScanReply& reply);
    ReplyFault readData(ScanReply& reply, std::vector<long>& data);
    ReplyFault readDataLine(ScanReply& reply, DataSink& sink, const char* line, int n);
    ReplyFault tooManyValues(ScanReply& reply);
    Line readReplyLine(ScanReply& reply, char* line);
    ReplyFault fault(ReplyFault kind, const std::string& text);
    void skipRest(ScanReply& reply);
    void checksumError(const char* line, int n);
    // A reply that is no scan: counted, its values dropped, its rest read.
    void reject(ScanReply& reply, std::vector<long>& data);
};

// readline() with deadlines: what has arrived is taken a line at a time
// (receiveLine() without a wait); a byte that has not arrived yet is waited
// for (first_wait for the first byte of a line, byte_wait for the others) in
// slices, and no wait runs past reply_deadline (negative: none) or the read
// deadline as it stands at each slice, nor does a line start after them. So
// the clock is asked once a line and when time must pass.
Line TavoHandler::pImpl::readLine(char* buffer, std::size_t size, int first_wait, int byte_wait,
                                  long reply_deadline) {
    Line line;
    const long deadline = this->deadline(reply_deadline);
    // Every few lines, not once a byte nor once a line: a reply that floods
    // in without a pause must not outrun the deadline, but the clock costs
    // as much as checking a line. Waits look at it themselves.
    if (deadline >= 0 && (++lines_since_clock_ >= ClockEveryLines || deadline != last_deadline_)) {
        lines_since_clock_ = 0;
        last_deadline_ = deadline;
        if (ticks() >= deadline) {
            buffer[0] = '\0';
            return line;
        }
    }
    std::size_t n = 0;
    bool timed_out = false;
    for (;;) {
        n += static_cast<std::size_t>(std::max(con_->receiveLine(buffer + n, size - n, 0), 0));
        if (n == size || (n > 0 && isLF(buffer[n - 1]))) {
            break;
        }
        if (!waitForByte(buffer[n], n == 0 ? first_wait : byte_wait, reply_deadline)) {
            timed_out = true;
            break;
        }
        if (isLF(buffer[n++]) || n == size) {
            break;
        }
    }
    if (n > 0 && isLF(buffer[n - 1])) {
        line.complete = true;
        buffer[n - 1] = '\0';
        line.size = static_cast<int>(n - 1);
        return line;
    }
    if (n == size) {
        con_->ungetc(buffer[size - 1]);
        buffer[size - 1] = '\0';
        line.size = static_cast<int>(size - 1);
        return line;
    }
    buffer[n] = '\0';
    line.size = (n == 0 && timed_out) ? -1 : static_cast<int>(n);
    return line;
}

// One byte that has not arrived yet, within wait [ms], in slices of
// WaitSlice: each slice looks at the read deadline again, since another
// thread may bring it forward meanwhile (interrupt(), the stop of a stream),
// and the wait ends with it. False when none came.
bool TavoHandler::pImpl::waitForByte(char& ch, int wait, long reply_deadline) {
    const int slices = std::max(1, (wait + WaitSlice - 1) / WaitSlice);
    for (int t = 0; t < slices; ++t) {
        int slice = std::min(WaitSlice, wait - t * WaitSlice);
        const long deadline = this->deadline(reply_deadline);
        if (deadline >= 0) {
            const long left = deadline - ticks();
            if (left <= 0) {
                return false;
            }
            slice = static_cast<int>(std::min<long>(slice, left));
        }
        if (con_->receive(&ch, 1, std::max(slice, 0)) > 0) {
            return true;
        }
    }
    return false;
}

bool TavoHandler::pImpl::command(int* status_out, const char* send_command, const char* expected,
                                 std::vector<std::string>* lines) {
    int local_status;
    int& status = status_out ? *status_out : local_status;
    status = -1;

    if (!con_) {
        setError("no connection.");
        return false;
    }
    const long read = read_deadline_.load();
    if (read >= 0 && ticks() >= read) {
        // Past the read deadline no reply could be read: nothing is sent.
        setError("response timeout.");
        return false;
    }
    const std::size_t length = std::strlen(send_command);
    if (con_->send(send_command, length) != static_cast<int>(length)) {
        // The connection says why ("send timed out: ...", "device
        // disconnected."): a failed exchange always has its reason.
        setError(con_->what(), ScanFailure::LinkLost);
        status = -3;
        return false;
    }
    const long limit =
        EchoTimeout + transferMsec((MaxCommandLines + 2) * LineSize) + ReplyMarginMsec;
    const long end = deadline(ticks() + limit);
    if (!readCommandHead(status, send_command, end) ||
        !readCommandLines(status, withoutCr(send_command), lines, limit, end)) {
        return false;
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

// The echo and the status line of a command's reply. False, with status set,
// when the exchange ends here.
bool TavoHandler::pImpl::readCommandHead(int& status, const char* send_command, long end) {
    const std::size_t length = std::strlen(send_command);
    char buffer[LineSize];
    Line line = readLine(buffer, sizeof(buffer), EchoTimeout, EchoTimeout, end);
    if (line.size < 0) {
        setError("response timeout.");
        status = -1;
        return false;
    }
    const int n = line.size;
    if (length == 0 || static_cast<std::size_t>(n) != length - 1 ||
        std::memcmp(buffer, send_command, length - 1) != 0) {
        setError("mismatch response: " + printable(buffer, static_cast<std::size_t>(n)));
        status = -2;
        return false;
    }

    line = readLine(buffer, sizeof(buffer), LineTimeout, LineTimeout, end);
    if (line.size < 0) {
        setError("response timeout.");
        status = -1;
        return false;
    }
    if (line.size == 3) {
        if (!checkSum(buffer, 2, buffer[2])) {
            status = -4;
            return false;
        }
        status = readHex(buffer, 2);
    } else if (line.size == 1) {
        status = -std::max(hexDigit(buffer[0]), 0);
    }
    return true;
}

// The data lines of a command's reply, up to its empty line or silence,
// within the command's bounds (status -5 beyond them).
bool TavoHandler::pImpl::readCommandLines(int& status, const std::string& name,
                                          std::vector<std::string>* lines, long limit, long end) {
    char buffer[LineSize];
    Line line;
    std::size_t count = 0;
    while ((line = readLine(buffer, sizeof(buffer), LineTimeout, LineTimeout, end)).size > 0) {
        if (++count > MaxCommandLines) {
            setError("the reply to " + name + " does not end: more than " +
                     std::to_string(MaxCommandLines) + " lines.");
            status = -5;
            return false;
        }
        if (lines) {
            lines->emplace_back(buffer, static_cast<std::size_t>(line.size));
        }
    }
    if (line.size < 0 && end >= 0 && ticks() >= end) {
        setError("the reply to " + name + " does not end within " + std::to_string(limit) + " ms.");
        status = -5;
        return false;
    }
    return true;
}

bool TavoHandler::pImpl::changeBaudrate(long baudrate) {
    if (con_->baudrate() == baudrate) {
        return true;
    }
    if (baudrate != 19200 && baudrate != 38400 && baudrate != 57600 && baudrate != 115200) {
        setError("SS command fail.");
        return false;
    }
    char ss[] = "SSxxxxxx\r";
    static_assert(sizeof(ss) == 10, "SS command buffer");
    std::snprintf(ss, sizeof(ss), "SS%06ld\r", baudrate);
    if (!commandOrFail(ss, "SS command fail.")) {
        return false;
    }
    if (!con_->setBaudrate(baudrate)) {
        setError(con_->what());
        return false;
    }
    rate_changes_.fetch_add(1);
    return true;
}

std::array<long, 3> TavoHandler::pImpl::probeOrder(long baudrate) {
    std::array<long, 3> rates = {115200, 19200, 38400};
    if (baudrate == 19200) {
        std::swap(rates[0], rates[1]);
    } else if (baudrate == 38400) {
        std::swap(rates[0], rates[2]);
    }
    return rates;
}

TavoHandler::pImpl::Probe TavoHandler::pImpl::probeAt(long rate) {
    int status;
    probes_.fetch_add(1);
    bool accepted = commandAcceptingZero(&status, "QT\r");
    if (!accepted && status == -2) {
        // Something talks at this rate: a stream still running, which the QT
        // stops, or a stream at another rate, heard as noise that may pause
        // between scans. Once the line is quiet, only a second probe tells
        // the two apart.
        if (!drainUntilSilence(con_, rate)) {
            setError("baudrate is not detected.", ScanFailure::NoSensor);
            return Probe::NotHere;
        }
        probes_.fetch_add(1);
        accepted = commandAcceptingZero(&status, "QT\r");
    }
    if (accepted) {
        laser_state_ = LaserOff;
        return Probe::Answered;
    }
    switch (status) {
        case -1:
        case -2:
            setError("baudrate is not detected.", ScanFailure::NoSensor);
            return Probe::NotHere;
        case -5:
            // The sensor answers at this rate, but its reply does not end.
            return Probe::Failed;
        case -14:
            // A TAVO 1.1 sensor answers with one status character.
            if (!commandAcceptingZero(&status, "TAVO2.0\r")) {
                setError("TAVO1.1 protocol is not supported. Please update PYX firmware.",
                         ScanFailure::ProtocolRefused);
                return Probe::Failed;
            }
            return Probe::Answered;
        case 14:
            // Left in time-stamp mode.
            if (commandAcceptingZero(&status, "TM2\r")) {
                laser_state_ = LaserOff;
                return Probe::Answered;
            }
            return Probe::NotHere;
        default:
            return Probe::NotHere;
    }
}

// ---------------------------------------------------------------- scan replies

TavoHandler::ReplyFault TavoHandler::pImpl::fault(ReplyFault kind, const std::string& text) {
    setError(text);
    return kind;
}

void TavoHandler::pImpl::checksumError(const char* line, int n) {
    std::fprintf(stderr, "checksum error: %s\n",
                 printable(line, static_cast<std::size_t>(std::max(n, 0))).c_str());
}

// A line of the reply after its echo, within the reply's time and bytes.
Line TavoHandler::pImpl::readReplyLine(ScanReply& reply, char* line) {
    if (reply.bytes >= reply.byte_limit) {
        return Line{};
    }
    const Line got = readLine(line, LineSize, LineTimeout, LineTimeout, deadline(reply.deadline));
    if (got.size >= 0) {
        reply.bytes += static_cast<std::size_t>(got.size) + 1;
        reply.ended = got.complete && got.size == 0;
    }
    return got;
}

// The rest of a reply that is no scan, up to its empty line: within the
// reply's bounds, and only while the line does not fall silent.
void TavoHandler::pImpl::skipRest(ScanReply& reply) {
    char line[LineSize];
    while (!reply.ended && readReplyLine(reply, line).size >= 0) {
    }
}

void TavoHandler::pImpl::reject(ScanReply& reply, std::vector<long>& data) {
    data.clear();
    last_fault_ = reply.fault;
    const long read = read_deadline_.load();
    if (read < 0 || ticks() < read) {
        // A reply cut by the read deadline is not the sensor's fault.
        rejected_[reply.fault].fetch_add(1);
    }
    skipRest(reply);
}

// The steps of one reply: its echo, its status, then its time stamp and data
// lines. The reply's fault, if any, is in reply.fault.
ReplyEnd TavoHandler::pImpl::readReply(ScanReply& reply, const std::string& request,
                                       int echo_timeout, std::vector<long>& data) {
    if (!con_) {
        setError("no connection.");
        return ReplyEnd::Silence;
    }
    const ReplyEnd echo = readFirstLine(reply, request, echo_timeout);
    if (echo != ReplyEnd::Scan) {
        return echo;
    }
    const ReplyEnd status = readStatusAndKind(reply, request);
    if (status != ReplyEnd::Scan) {
        return status;
    }
    reply.fault = readTimestamp(reply);
    if (reply.fault == NoFault) {
        reply.fault = readData(reply, data);
    }
    return reply.fault == NoFault ? ReplyEnd::Scan : ReplyEnd::Rejected;
}

// Line 0: silence, the answer to a stop, or the echo of a scan request.
ReplyEnd TavoHandler::pImpl::readFirstLine(ScanReply& reply, const std::string& request,
                                           int echo_timeout) {
    char line[LineSize];
    const Line echo =
        readLine(line, sizeof(line), std::max(echo_timeout, 0), LineTimeout, deadline(-1));
    if (echo.size < 0) {
        return ReplyEnd::Silence;
    }
    received_.fetch_add(1);
    reply.bytes = static_cast<std::size_t>(echo.size) + 1;
    reply.byte_limit = LargestScanBytes;
    reply.deadline = ticks() + transferMsec(reply.byte_limit) + ReplyMarginMsec;
    reply.ended = echo.complete && echo.size == 0;
    if (echo.size == 2 && line[0] == 'Q' && line[1] == 'T') {
        // The answer to a stop: the stream has ended. Its lines carry nothing.
        laser_state_ = LaserOff;
        streaming_ = false;
        skipRest(reply);
        return ReplyEnd::Stop;
    }
    reply.fault = readEcho(reply, request, line, echo.size);
    last_echo_kind_ = reply.type == TypeUnknown ? TypeInvalid : reply.type;
    if (reply.fault != NoFault) {
        return ReplyEnd::Rejected;
    }
    reply.echo_ok = true;
    // Bounded by what this request can return from here on.
    reply.deadline = ticks() + transferMsec(reply.byte_limit) + ReplyMarginMsec;
    if (reply.type != TypeGD) {
        // A stream asked for other than exactly one scan; the echo's count
        // counts down, so the request's count tells when there is one.
        const std::string wanted = withoutCr(request);
        const int asked = wanted.empty() ? reply.settings.capture_times : readDecimal(wanted, 13);
        streaming_ = (asked != 1);
        laser_state_ = LaserOn;
    }
    return ReplyEnd::Scan;
}

// Line 1, and what it makes of the reply: an acknowledgement, a refusal, or
// a scan to come.
ReplyEnd TavoHandler::pImpl::readStatusAndKind(ScanReply& reply, const std::string& request) {
    reply.fault = readStatus(reply);
    if (reply.fault != NoFault && reply.fault != StatusFault) {
        return ReplyEnd::Rejected;
    }
    const bool stream = reply.type != TypeGD;
    const int status = reply.settings.status;
    if (reply.fault == NoFault && stream && status == 0) {
        return acknowledge(reply);
    }
    if (reply.fault == StatusFault || status != (stream ? 99 : 0)) {
        // A refusal, also by a status that is no number: the request does
        // not run.
        streaming_ = false;
        if (reply.fault == NoFault) {
            char code[8];
            std::snprintf(code, sizeof(code), "%02d", status);
            reply.fault = fault(StatusFault, "the sensor refused " + printable(reply.echo) +
                                                 " with status " + code + ".");
        }
        return ReplyEnd::Refused;
    }
    if (stream && readDecimal(withoutCr(request), 13) > 0 && reply.settings.capture_times == 0) {
        streaming_ = false;  // the last reply of a counted stream
    }
    return ReplyEnd::Scan;
}

// A stream request's acknowledgement: echo, status 00 and the empty line.
ReplyEnd TavoHandler::pImpl::acknowledge(ScanReply& reply) {
    char rest[LineSize];
    if (!reply.ended && readReplyLine(reply, rest).size != 0) {
        reply.fault = fault(LengthFault, "the acknowledgement " + printable(reply.echo) +
                                             " does not end after its status.");
        return ReplyEnd::Rejected;
    }
    return ReplyEnd::Acknowledged;
}

// Line 0. Fills reply from a well-formed echo of a scan command (and of
// request, when there is one).
TavoHandler::ReplyFault TavoHandler::pImpl::readEcho(ScanReply& reply, const std::string& request,
                                                     const char* line, int n) {
    reply.echo.assign(line, static_cast<std::size_t>(n));
    const std::string shown = printable(reply.echo);
    const auto is = [line, n](const char* name) {
        return n >= 2 && line[0] == name[0] && line[1] == name[1];
    };
    std::size_t length = 0;
    CaptureSettings& s = reply.settings;
    if (is("GD") || is("GS")) {
        length = 12;
        reply.type = TypeGD;
        s.data_bytes = is("GD") ? 3 : 2;
    } else if (is("MD") || is("MS") || is("ME")) {
        length = 15;
        reply.type = is("ME") ? TypeME : TypeMD;
        s.data_bytes = is("MS") ? 2 : 3;
    } else {
        return fault(EchoFault, "unknown echo: " + shown);
    }
    if (static_cast<std::size_t>(n) != length) {
        return fault(EchoFault, reply.type == TypeGD   ? "Invalid Gx packet has arrived."
                                : reply.type == TypeME ? "Invalid ME packet has arrived."
                                                       : "Invalid Mx packet has arrived.");
    }
    reply.intensity_flag = reply.type == TypeMD && line[10] == 'F' && line[11] == 'F';
    const bool digits = allDecimal(line + 2, 8) &&
                        (reply.intensity_flag || allDecimal(line + 10, 2)) &&
                        (reply.type == TypeGD || allDecimal(line + 12, 3));
    if (!digits) {
        return fault(EchoFault, "malformed echo: " + shown);
    }
    s.range_first = readDecimal(line + 2, 4);
    s.range_last = readDecimal(line + 6, 4);
    s.line_group = std::max(readDecimal(line + 10, 2), 1);
    if (reply.type != TypeGD) {
        s.frame_skips = readDecimal(line + 12, 1);
        s.capture_times = readDecimal(line + 13, 2);
    }
    if (s.range_first > s.range_last) {
        return fault(EchoFault, "malformed echo: " + shown);
    }

    if (!matchesRequest(reply, request, length)) {
        return fault(EchoFault, "the echo " + shown + " does not match the request " +
                                    printable(withoutCr(request)) + ".");
    }
    expectValues(reply);
    return NoFault;
}

// Whether the echo (in reply, length characters) is the request's: every
// field the same, except that a stream's count may run down. True without a
// request.
bool TavoHandler::pImpl::matchesRequest(const ScanReply& reply, const std::string& request,
                                        std::size_t length) {
    const std::string wanted = withoutCr(request);
    if (wanted.empty()) {
        return true;
    }
    const std::size_t fixed = (reply.type == TypeGD) ? length : length - 2;
    if (wanted.size() != length || wanted.compare(0, fixed, reply.echo, 0, fixed) != 0) {
        return false;
    }
    if (reply.type == TypeGD) {
        return true;
    }
    const int asked = readDecimal(wanted.data() + 13, 2);
    const int count = reply.settings.capture_times;
    return (asked == 0) ? count == 0 : count <= asked;
}

// The values the echo's range and cluster give, one per cluster, twice for
// intensity (whose flag FF pairs every two steps), and the bytes the reply
// may take for them.
void TavoHandler::pImpl::expectValues(ScanReply& reply) {
    const CaptureSettings& s = reply.settings;
    const std::size_t steps = static_cast<std::size_t>(s.range_last - s.range_first + 1);
    const std::size_t group = static_cast<std::size_t>(s.line_group);
    if (reply.intensity_flag) {
        reply.values = 2 * ((steps + 1) / 2);
    } else {
        reply.values = ((steps + group - 1) / group) * (reply.type == TypeME ? 2 : 1);
    }
    const std::size_t chars = reply.values * static_cast<std::size_t>(s.data_bytes);
    // Lines of any length are allowed, down to one value character (or none)
    // and its checksum: six bytes a character leave room for that.
    reply.byte_limit = 6 * chars + 4 * LineSize;
}

// Line 1: two decimal digits and their checksum.
TavoHandler::ReplyFault TavoHandler::pImpl::readStatus(ScanReply& reply) {
    char line[LineSize];
    const Line got = readReplyLine(reply, line);
    if (got.size < 0) {
        return fault(LengthFault, "the reply " + printable(reply.echo) + " ends after its echo.");
    }
    const int n = got.size;
    if (n != 3) {
        return fault(StatusFault, "the reply " + printable(reply.echo) +
                                      " carries no status: " + "its status line is " +
                                      printable(line, static_cast<std::size_t>(n)) + ".");
    }
    if (!checkSum(line, n - 1, line[n - 1])) {
        checksumError(line, n);
        return fault(ChecksumFault,
                     "checksum error in the status of " + printable(reply.echo) + ".");
    }
    if (!allDecimal(line, 2)) {
        return fault(StatusFault, "the sensor refused " + printable(reply.echo) +
                                      " with the status " +
                                      printable(line, static_cast<std::size_t>(n - 1)) +
                                      ", which is no number.");
    }
    reply.settings.status = readDecimal(line, 2);
    return NoFault;
}

// Line 2: four value characters and the checksum.
TavoHandler::ReplyFault TavoHandler::pImpl::readTimestamp(ScanReply& reply) {
    char line[LineSize];
    const Line got = readReplyLine(reply, line);
    if (got.size < 0 || reply.ended) {
        return fault(LengthFault, "the reply " + printable(reply.echo) + " has no time stamp.");
    }
    const int n = got.size;
    if (!checkSum(line, n - 1, line[n - 1])) {
        checksumError(line, n);
        return fault(ChecksumFault,
                     "checksum error in the time stamp of " + printable(reply.echo) + ".");
    }
    if (n != 5) {
        return fault(LengthFault, "the time stamp of " + printable(reply.echo) +
                                      " is not four characters long.");
    }
    if (!std::all_of(line, line + 4, inAlphabet)) {
        return fault(AlphabetFault, "the time stamp of " + printable(reply.echo) +
                                        " holds a character outside " + "'0'..'o'.");
    }
    reply.timestamp = decode(line, 4);
    return NoFault;
}

// Lines 3 and later, up to the empty line. The values run on across line
// ends: a value may begin on one data line and end on the next. data is sized
// once for the values the echo gives; each line is checked and decoded whole.
TavoHandler::ReplyFault TavoHandler::pImpl::readData(ScanReply& reply, std::vector<long>& data) {
    const CaptureSettings& s = reply.settings;
    const std::size_t group = reply.intensity_flag ? 1 : static_cast<std::size_t>(s.line_group);
    const std::size_t first = static_cast<std::size_t>(s.range_first);
    data.reserve(
        std::max(first + reply.values * group, static_cast<std::size_t>(s.range_last) + 1));
    // Every slot from first on is written by a reply that checks out, and a
    // reply that does not is dropped whole: only the steps before the range
    // need their zeros.
    data.resize(first + reply.values * group);
    std::fill_n(data.begin(), first, 0L);
    DataSink sink{data.data() + first, group, static_cast<std::size_t>(s.data_bytes)};

    char line[LineSize];
    for (;;) {
        const Line got = readReplyLine(reply, line);
        if (got.size == static_cast<int>(LineSize) - 1 && !got.complete) {
            return fault(LengthFault, "a line of the reply " + printable(reply.echo) +
                                          " is longer than " + std::to_string(LineSize - 1) +
                                          " characters.");
        }
        if (got.size < 0 || (got.size > 0 && !got.complete)) {
            const bool bounded = reply.bytes >= reply.byte_limit;
            return fault(LengthFault, "the reply " + printable(reply.echo) +
                                          (bounded ? " does not end within its size."
                                                   : " was cut off before its end."));
        }
        if (got.size == 0) {
            break;
        }
        const ReplyFault f = readDataLine(reply, sink, line, got.size);
        if (f != NoFault) {
            return f;
        }
    }
    if (reply.decoded != reply.values || reply.pending_size != 0) {
        return fault(LengthFault, "the reply " + printable(reply.echo) + " carries " +
                                      std::to_string(reply.decoded) + " of " +
                                      std::to_string(reply.values) + " values.");
    }
    return NoFault;
}

// One data line of n characters, its checksum character last: checked (the
// checksum, then the alphabet) and decoded into sink.
TavoHandler::ReplyFault TavoHandler::pImpl::readDataLine(ScanReply& reply, DataSink& sink,
                                                         const char* line, int n) {
    const std::size_t chars = static_cast<std::size_t>(n - 1);
    unsigned int sum = 0;
    const bool alphabet = sumInAlphabet(line, chars, sum);
    if ((sum & 0x3Fu) + 0x30u != static_cast<unsigned char>(line[chars])) {
        checksumError(line, n);
        return fault(ChecksumFault,
                     "checksum error in a data line of " + printable(reply.echo) + ".");
    }
    if (!alphabet) {
        return fault(AlphabetFault, "a data line of " + printable(reply.echo) +
                                        " holds a character outside '0'..'o'.");
    }
    const char* p = line;
    const char* const end = line + chars;
    const std::size_t bytes = sink.bytes;
    // A value begun on the line before, then the whole ones, then the start
    // of one that runs on to the next line.
    while (reply.pending_size > 0 && p < end) {
        reply.pending[reply.pending_size++] = *p++;
        if (static_cast<std::size_t>(reply.pending_size) == bytes) {
            reply.pending_size = 0;
            if (!sink.put(reply, decodeValue(reply.pending, bytes))) {
                return tooManyValues(reply);
            }
        }
    }
    // The whole values of the line: when they all fit and are not grouped,
    // straight into place without a check per value.
    const std::size_t whole = static_cast<std::size_t>(end - p) / bytes;
    if (sink.group == 1 && reply.decoded + whole <= reply.values) {
        reply.decoded += whole;
        long* out = sink.next;
        if (bytes == 3) {
            for (std::size_t i = 0; i < whole; ++i, p += 3) {
                out[i] = decodeValue3(p);
            }
        } else {
            for (std::size_t i = 0; i < whole; ++i, p += bytes) {
                out[i] = decodeValue(p, bytes);
            }
        }
        sink.next = out + whole;
    }
    for (; static_cast<std::size_t>(end - p) >= bytes; p += bytes) {
        if (!sink.put(reply, decodeValue(p, bytes))) {
            return tooManyValues(reply);
        }
    }
    while (p < end) {
        reply.pending[reply.pending_size++] = *p++;
    }
    return NoFault;
}

TavoHandler::ReplyFault TavoHandler::pImpl::tooManyValues(ScanReply& reply) {
    return fault(LengthFault, "the reply " + printable(reply.echo) + " carries more than " +
                                  std::to_string(reply.values) + " values.");
}

TavoHandler::TavoHandler() : pimpl(new pImpl) {}

TavoHandler::~TavoHandler() = default;

const char* TavoHandler::what() const {
    return pimpl->error_message_.c_str();
}

ScanFailure::Reason TavoHandler::failureReason() const {
    return pimpl->reason_;
}

void TavoHandler::setConnection(Connection* con) {
    pimpl->con_ = con;
}

Connection* TavoHandler::connection() const {
    return pimpl->con_;
}

int TavoHandler::send(const char* data, std::size_t count) {
    if (!pimpl->con_) {
        pimpl->setError("no connection.");
        return -1;
    }
    return pimpl->con_->send(data, count);
}

int TavoHandler::receive(char* data, std::size_t count, int timeout) {
    if (!pimpl->con_) {
        pimpl->setError("no connection.");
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
        if (!pimpl->commandOrFail("BM\r", "BM fail.")) {
            return false;
        }
        pimpl->laser_state_ = LaserOn;
        return true;
    }

    if (pimpl->streaming_) {
        // The stream's reader meets the echo and records the stop.
        if (!pimpl->con_) {
            pimpl->setError("no connection.");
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
    if (!pimpl->commandOrFail(tm, on ? "TM0 fail." : "TM2 fail.")) {
        return false;
    }
    pimpl->laser_state_ = LaserOff;
    return true;
}

bool TavoHandler::sensorTimestamp(long& value) {
    std::vector<std::string> lines;
    if (!pimpl->commandOrFail("TM1\r", "TM1 fail.", &lines)) {
        return false;
    }
    if (lines.size() != 1 || lines.front().size() != 5) {
        pimpl->setError("response mismatch.");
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
        pimpl->setError("no connection.");
        return false;
    }
    // The reason of this connect alone (a line lost earlier says nothing
    // now); a success leaves the earlier one, as it leaves what().
    const ScanFailure::Reason earlier = pimpl->reason_;
    pimpl->reason_ = ScanFailure::None;
    if (!con->connect(device, baudrate)) {
        pimpl->setError(con->what(), ScanFailure::PortFailed);
        return false;
    }

    // Back to 0 however the probe ends.
    struct ProbeEnd {
        std::atomic<long>& rate;
        ~ProbeEnd() { rate.store(0); }
    } probe_end{pimpl->probing_rate_};
    for (long rate : pImpl::probeOrder(baudrate)) {
        pimpl->probing_rate_.store(rate);
        if (!con->setBaudrate(rate)) {
            pimpl->setError(con->what(), ScanFailure::PortFailed);
            return false;
        }
        switch (pimpl->probeAt(rate)) {
            case pImpl::Probe::Answered:
                if (!pimpl->changeBaudrate(baudrate)) {
                    return false;
                }
                if (pimpl->reason_ == ScanFailure::None) {
                    pimpl->reason_ = earlier;
                }
                return true;
            case pImpl::Probe::Failed:
                return false;
            case pImpl::Probe::NotHere:
                break;
        }
    }
    // No rate answered: whatever the last probe met, no sensor is there,
    // unless the line itself failed.
    if (pimpl->reason_ != ScanFailure::LinkLost) {
        pimpl->reason_ = ScanFailure::NoSensor;
    }
    return false;
}

long TavoHandler::probingRate() const {
    return pimpl->probing_rate_.load();
}

bool TavoHandler::loadParameter(SensorParameter& parameter) {
    std::vector<std::string> lines;
    if (!pimpl->commandOrFail("PP\r", "PP fail.", &lines)) {
        if (pimpl->reason_ != ScanFailure::LinkLost) {
            pimpl->reason_ = ScanFailure::ParametersBad;
        }
        return false;
    }
    constexpr std::size_t Tag = 5;  // "MODL:" and the like, not tested
    const bool well_formed =
        lines.size() == 8 && std::all_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.size() >= Tag;
        });
    if (!well_formed) {
        pimpl->setError("Invalid PP response.", ScanFailure::ParametersBad);
        return false;
    }

    // The model line ends with ';' and the checksum character.
    const std::string& model = lines[0];
    parameter.model =
        (model.size() > 7) ? model.substr(Tag, model.size() - Tag - 2) : model.substr(Tag);
    // Each number as the sensor sent it, or the reason it is none: a value
    // that does not fit is never replaced by one the sensor did not send.
    const struct {
        const char* name;
        std::int32_t* value;
    } fields[] = {{"smallest distance", &parameter.min_distance},
                  {"largest distance", &parameter.max_distance},
                  {"steps per revolution", &parameter.steps_per_revolution},
                  {"first step", &parameter.first_step},
                  {"last step", &parameter.last_step},
                  {"front step", &parameter.front_step},
                  {"motor speed", &parameter.scan_rpm}};
    for (std::size_t i = 0; i < 7; ++i) {
        const std::string& line = lines[i + 1];
        const std::string text = line.substr(Tag, line.find(';', Tag) - Tag);
        if (!parameterNumber(text, fields[i].value)) {
            pimpl->error_message_ = std::string("the sensor reports its ") + fields[i].name +
                                    " as \"" + printable(text.substr(0, 32)) +
                                    "\", which is not a number from 0 to 2147483647.";
            return false;
        }
    }
    return true;
}

CaptureType TavoHandler::receiveCaptureData(std::vector<long>& data, long* timestamp,
                                            int* remain_times, int* total_times) {
    return receiveCaptureData(data, timestamp, remain_times, total_times, std::string(),
                              EchoTimeout);
}

CaptureType TavoHandler::receiveCaptureData(std::vector<long>& data, long* timestamp,
                                            int* remain_times, int* total_times,
                                            const std::string& request, int echo_timeout) {
    pImpl& p = *pimpl;
    data.clear();
    p.last_fault_ = NoFault;
    p.last_echo_kind_ = TypeUnknown;
    ScanReply reply;
    const ReplyEnd end = p.readReply(reply, request, echo_timeout, data);
    if (end == ReplyEnd::Rejected || end == ReplyEnd::Refused) {
        p.reject(reply, data);
    }

    // The one exit: what the caller gets from each end of a reply.
    const int count = reply.settings.capture_times;
    switch (end) {
        case ReplyEnd::Silence:
        case ReplyEnd::Stop:
            if (remain_times) {
                *remain_times = (end == ReplyEnd::Stop) ? 0 : -1;
            }
            return TypeUnknown;
        case ReplyEnd::Acknowledged:
            if (total_times) {
                *total_times = count;
            }
            break;
        case ReplyEnd::Scan:
            if (timestamp) {
                *timestamp = reply.timestamp;
            }
            break;
        default:
            break;
    }
    if (remain_times && (end != ReplyEnd::Rejected || reply.echo_ok)) {
        *remain_times = count;
    }
    switch (end) {
        case ReplyEnd::Rejected:
            return TypeInvalid;
        case ReplyEnd::Acknowledged:
            return TypeMxAck;
        default:
            return reply.type;  // a scan, or a refusal of the request
    }
}

TavoHandler::ReplyFault TavoHandler::lastReplyFault() const {
    return pimpl->last_fault_;
}

CaptureType TavoHandler::lastEchoKind() const {
    return pimpl->last_echo_kind_;
}

ReplyCounters TavoHandler::replyCounters() const {
    ReplyCounters c;
    c.received = pimpl->received_.load();
    c.checksum = pimpl->rejected_[ChecksumFault].load();
    c.echo = pimpl->rejected_[EchoFault].load();
    c.status = pimpl->rejected_[StatusFault].load();
    c.alphabet = pimpl->rejected_[AlphabetFault].load();
    c.length = pimpl->rejected_[LengthFault].load();
    return c;
}

void TavoHandler::resetReplyCounters() {
    pimpl->received_.store(0);
    for (auto& count : pimpl->rejected_) {
        count.store(0);
    }
    pimpl->probes_.store(0);
    pimpl->rate_changes_.store(0);
}

std::int64_t TavoHandler::probes() const {
    return pimpl->probes_.load();
}

std::int64_t TavoHandler::rateChanges() const {
    return pimpl->rate_changes_.load();
}

void TavoHandler::setReadDeadline(long deadline) {
    pimpl->read_deadline_.store(deadline < 0 ? -1 : deadline);
}

long TavoHandler::readDeadline() const {
    return pimpl->read_deadline_.load();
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
