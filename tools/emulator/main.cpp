// pyx-emulator: a range sensor at the far end of a pseudo-terminal or a TCP port.

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "SensorEmulator.h"
#include "SensorModel.h"

namespace {

// Shown for --help alone; a usage error prints one line through fail(). The options, ranges and PP
// fields named here are repeated by hand in setFlag(), valueOption() and the parsers, so a change
// there has to be made here too.
const char* const usage =
    "Usage: pyx-emulator (--pty [--link PATH] | --tcp PORT) [options]\n"
    "\n"
    "Behaves like a PYX range sensor speaking TAVO 2.0 at the far end of a line,\n"
    "until interrupted (SIGINT or SIGTERM).\n"
    "\n"
    "Line:\n"
    "  --pty                 open a pseudo-terminal; its device path is printed on\n"
    "                        standard output as one line. The sensor answers only\n"
    "                        while the host's line speed equals its own rate.\n"
    "  --link PATH           with --pty: also make PATH a symbolic link to the device\n"
    "                        (an existing link is replaced; removed at exit)\n"
    "  --tcp PORT            listen on 127.0.0.1:PORT instead (0: any free port), one\n"
    "                        client at a time; prints 127.0.0.1:PORT as one line\n"
    "\n"
    "Sensor:\n"
    "  --model NAME          PYX-K7QB (default), ZOL-M2RC or PYX-B2\n"
    "  --baud RATE           the sensor's rate at power-up (default 115200)\n"
    "  --protocol VERSION    2.0 (default), 1.1 (answers E until TAVO2.0) or\n"
    "                        1.1-only (answers E to TAVO2.0 too)\n"
    "  --pp FIELD=VALUE      report VALUE in the PP field FIELD (RMIN, RMAX, RESO,\n"
    "                        STRT, STOP, FRNT, RATE) instead of the model's\n"
    "  --unpaced             send stream scans as fast as the line takes them\n"
    "                        instead of once per revolution\n"
    "  --seed N              seed of the room, the noise, the faults and the clock\n"
    "                        offset (default 1)\n"
    "  --start-streaming     already streaming MD scans when the host connects\n"
    "  --timestamp-mode      start in time-stamp mode (as after TM0)\n"
    "  --rpm N               the motor speed PP reports and streams keep (default:\n"
    "                        the model's)\n"
    "  --slower PERCENT      the motor turns that much slower than PP reports\n"
    "\n"
    "Faults:\n"
    "  --checksum-errors P   corrupt a scan data line's checksum with probability P\n"
    "  --drop-bytes P        leave out each byte of an answer with probability P\n"
    "  --stall-after N       stop answering after N scans\n"
    "  --hangup-after N      close the line after N scans (a pty then ends the program)\n"
    "  --pause-after N:MS    pause a stream for MS ms after N scans, once\n"
    "  --damage KIND=P       damage a scan reply with probability P; KIND is one of\n"
    "                        checksum-first, checksum-middle, checksum-last,\n"
    "                        echo-range, echo-cluster, echo-command, echo-overlong,\n"
    "                        status-letters, alphabet, value-short, values-half,\n"
    "                        value-extra, cut-off (may be given once per kind)\n"
    "  --flood COMMAND       after the echo and status of PP, VV or the first QT,\n"
    "                        send data lines without end; MD: repeat the\n"
    "                        acknowledgement of a stream request without end and\n"
    "                        ignore QT\n"
    "\n"
    "Other:\n"
    "  --verbose             print each received command on standard error\n"
    "  -h, --help            show this text\n"
    "  --version             show the version\n";

// True when the whole text is one decimal number: end == text turns away an empty text, and *end
// turns away "12x". errno is cleared first because strtol sets it on overflow but leaves it alone
// on success. value is written even when the result is false ("12x" leaves 12), so it may be used
// only after true.
bool parseLong(const char* text, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

// Works as parseLong() does, but strtod also takes "nan" and "inf", so a caller has to check the
// range itself.
bool parseDouble(const char* text, double& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0';
}

// What the command line asks for.
struct Command {
    pyxemu::EmulatorOptions options;
    bool pty = false;
    // -1 means that --tcp was not given; 0 cannot serve for that, being the request for any free
    // port.
    long tcp = -1;
    std::string link;
};

// Each option parser takes the option, its value (null when there is none)
// and the command it fills in; it returns an empty text when the value is
// taken, else why not.
using OptionParser = std::string (*)(const std::string& arg, const char* v, Command& command);

// Handles --link by name and takes anything else as --tcp, which holds because valueOption() sends
// just these two here. The port is parsed straight into command.tcp; a rejected value may leave
// its mark there, but the returned error ends the program.
std::string parseLineOption(const std::string& arg, const char* v, Command& command) {
    if (arg == "--link") {
        if (!v) {
            return "--link needs a path";
        }
        command.link = v;
    } else if (!v || !parseLong(v, command.tcp) || command.tcp < 0 || command.tcp > 65535) {
        return "--tcp needs a port number 0-65535";
    }
    return std::string();
}

bool knownPpField(const std::string& field) {
    // The spaces around the field keep a part of a name from matching: "MIN" is looked up as " MIN
    // ", which the list does not contain, while " RMIN " is found.
    return !field.empty() &&
           std::string(" RMIN RMAX RESO STRT STOP FRNT RATE ").find(" " + field + " ") !=
               std::string::npos;
}

// The last branch stands for --seed, so a new sensor option needs its own branch above it as well
// as an entry in valueOption().
std::string parseSensorOption(const std::string& arg, const char* v, Command& command) {
    pyxemu::EmulatorOptions& options = command.options;
    long number = 0;
    if (arg == "--model") {
        if (!v || !pyxemu::SensorModel::find(v)) {
            return "--model needs one of " + pyxemu::SensorModel::knownNames();
        }
        options.model = v;
    } else if (arg == "--baud") {
        if (!v || !parseLong(v, number) || number <= 0) {
            return "--baud needs a positive rate";
        }
        options.baud = number;
    } else if (arg == "--protocol") {
        if (!v || (std::strcmp(v, "2.0") != 0 && std::strcmp(v, "1.1") != 0 &&
                   std::strcmp(v, "1.1-only") != 0)) {
            return "--protocol needs 2.0, 1.1 or 1.1-only";
        }
        options.protocol = v;
    } else if (arg == "--pp") {
        const char* equals = v ? std::strchr(v, '=') : nullptr;
        // The text is split at the first '=': "RMAX=5600" gives the field RMAX and the number
        // 5600. equals is tested first, so a missing value never reaches the string constructor.
        // The number may be negative, as no range is checked here.
        if (!equals || !knownPpField(std::string(v, equals)) || !parseLong(equals + 1, number)) {
            return "--pp needs FIELD=VALUE with FIELD one of RMIN, RMAX, RESO, STRT, STOP, FRNT, "
                   "RATE";
        }
        // Each --pp adds an entry, so several fields can be overridden in one run.
        options.pp_fields.emplace_back(std::string(v, equals), number);
    } else {
        // The upper bound is the largest 32-bit unsigned value, so the cast below keeps the number
        // as typed.
        if (!v || !parseLong(v, number) || number < 0 || number > 0xffffffffL) {
            return "--seed needs a non-negative number";
        }
        options.seed = static_cast<unsigned>(number);
    }
    return std::string();
}

// The faults of the line: wrong checksums, lost bytes, silence and hang-up.
std::string parseLineFault(const std::string& arg, const char* v, Command& command) {
    pyxemu::EmulatorOptions& options = command.options;
    if (arg == "--checksum-errors" || arg == "--drop-bytes") {
        double rate = 0;
        // Written as a negated "inside the range" because every comparison with NaN is false:
        // "nan" fails this test, whereas rate < 0 || rate > 1 would let it through.
        if (!v || !parseDouble(v, rate) || !(rate >= 0 && rate <= 1)) {
            return arg + " needs a probability 0-1";
        }
        (arg == "--drop-bytes" ? options.drop_bytes : options.checksum_errors) = rate;
        return std::string();
    }
    long number = 0;
    // The limit of 1000000000 lies below the largest 32-bit int (2147483647), so the cast to int
    // below loses nothing. A count of 0 is accepted.
    if (!v || !parseLong(v, number) || number < 0 || number > 1000000000L) {
        return arg + " needs a scan count";
    }
    (arg == "--stall-after" ? options.stall_after : options.hangup_after) =
        static_cast<int>(number);
    return std::string();
}

// The motor's speed, and the faults beyond the line's: v is the option's
// value (null when there is none). Empty when it is taken, else why not.
std::string parseMotorOrFault(const std::string& arg, const char* v, Command& command) {
    pyxemu::EmulatorOptions& options = command.options;
    long number = 0;
    double rate = 0;
    if (arg == "--rpm") {
        // 60000 is the highest speed for which a whole-number period as in
        // SensorModel::periodMsec() is not 0: 60000 / 60000 gives 1 ms, 60000 / 60001 gives 0.
        if (!v || !parseLong(v, number) || number < 1 || number > 60000) {
            return "--rpm needs a speed 1-60000";
        }
        options.scan_rpm = static_cast<int>(number);
    } else if (arg == "--slower") {
        if (!v || !parseDouble(v, rate) || !(rate >= 0 && rate <= 1000)) {
            return "--slower needs a percentage 0-1000";
        }
        // A percentage becomes a factor: 0 gives 1.0, 25 gives 1.25 and the largest, 1000, gives
        // 11.0.
        options.slowdown = 1.0 + rate / 100.0;
    } else if (arg == "--pause-after") {
        long msec = 0;
        const char* colon = v ? std::strchr(v, ':') : nullptr;
        // "20:1500" is cut at the first colon into 20 scans and 1500 ms. parseLong() needs a
        // terminated text, hence the temporary string for the first part; it lives until the whole
        // condition has been evaluated. The pause may last an hour at most (3600000 ms).
        if (!colon || !parseLong(std::string(v, colon).c_str(), number) ||
            !parseLong(colon + 1, msec) || number < 0 || msec < 0 || number > 1000000000L ||
            msec > 3600000L) {
            return "--pause-after needs SCANS:MSEC";
        }
        options.pause_after = static_cast<int>(number);
        options.pause_msec = static_cast<int>(msec);
    } else if (arg == "--damage") {
        const char* equals = v ? std::strchr(v, '=') : nullptr;
        pyxemu::Damage kind = pyxemu::Damage::None;
        // kind starts as None and None is refused even if parseDamage() returns true, so an entry
        // in options.damage always names a real kind of damage. The probability is checked in the
        // negated form to keep NaN out.
        if (!equals || !pyxemu::parseDamage(std::string(v, equals), kind) ||
            kind == pyxemu::Damage::None || !parseDouble(equals + 1, rate) ||
            !(rate >= 0 && rate <= 1)) {
            return "--damage needs KIND=P with KIND one of " + pyxemu::damageNames() + " and P 0-1";
        }
        options.damage.emplace_back(kind, rate);
    } else {
        if (!v || (std::strcmp(v, "PP") != 0 && std::strcmp(v, "VV") != 0 &&
                   std::strcmp(v, "QT") != 0 && std::strcmp(v, "MD") != 0)) {
            return "--flood needs PP, VV, QT or MD";
        }
        // A plain assignment: when --flood is given twice, the last one counts.
        options.flood = v;
    }
    return std::string();
}

// Returns the exit status so that a caller can write "return fail(...)". Usage errors end with 2,
// which sets them apart from the 1 of a line that could not be opened.
int fail(const std::string& message) {
    std::fprintf(stderr, "pyx-emulator: %s\n", message.c_str());
    return 2;
}

// The parser of an option that takes a value; null for any other.
OptionParser valueOption(const std::string& arg) {
    // Ties each option that takes a value to its parser. Several parsers end in an else for their
    // last option, so an entry added here without a branch there would be read as that option.
    static const struct {
        const char* name;
        OptionParser parse;
    } options[] = {
        {"--link", parseLineOption},        {"--tcp", parseLineOption},
        {"--model", parseSensorOption},     {"--baud", parseSensorOption},
        {"--protocol", parseSensorOption},  {"--pp", parseSensorOption},
        {"--seed", parseSensorOption},      {"--checksum-errors", parseLineFault},
        {"--drop-bytes", parseLineFault},   {"--stall-after", parseLineFault},
        {"--hangup-after", parseLineFault}, {"--rpm", parseMotorOrFault},
        {"--slower", parseMotorOrFault},    {"--pause-after", parseMotorOrFault},
        {"--damage", parseMotorOrFault},    {"--flood", parseMotorOrFault},
    };
    for (const auto& option : options) {
        if (arg == option.name) {
            return option.parse;
        }
    }
    return nullptr;
}

// An option without a value; false for any other.
bool setFlag(const std::string& arg, Command& command) {
    if (arg == "--pty") {
        command.pty = true;
    } else if (arg == "--unpaced") {
        command.options.unpaced = true;
    } else if (arg == "--start-streaming") {
        command.options.start_streaming = true;
    } else if (arg == "--timestamp-mode") {
        command.options.timestamp_mode = true;
    } else if (arg == "--verbose") {
        command.options.verbose = true;
    } else {
        return false;
    }
    return true;
}

// Fills in command from the arguments; the exit status when the program ends
// here (after --help or a usage error), else -1.
int parseArguments(int argc, char** argv, Command& command) {
    for (int i = 1; i < argc; ++i) {
        // Arguments are handled strictly from left to right: an error before --help is reported
        // instead of the help, and whatever follows --help is not looked at.
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h" || arg == "--version") {
            // PYX_VERSION has to be a string literal, since it is joined to its neighbours at
            // compile time.
            std::fputs(arg == "--version" ? "pyx-emulator " PYX_VERSION "\n" : usage, stdout);
            // Output to a file or pipe may still sit in the buffer, so the flush is what brings a
            // write error to light, such as a full disk; the status is then 1.
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (setFlag(arg, command)) {
            continue;
        }
        const OptionParser parse = valueOption(arg);
        if (!parse) {
            return fail("unknown option " + arg);
        }
        // The next argument is taken as the value whatever it looks like: "--model --verbose"
        // looks for a model called "--verbose" and fails. At the end of the list the parser gets
        // null and words the error itself.
        const std::string error = parse(arg, i + 1 < argc ? argv[++i] : nullptr, command);
        if (!error.empty()) {
            return fail(error);
        }
    }
    // The two sides are equal in just the two wrong cases: both false when no line was chosen,
    // both true when --pty and --tcp were given together.
    if (command.pty == (command.tcp >= 0)) {
        return fail("choose one of --pty and --tcp PORT");
    }
    // Checked after the loop so that --link may stand before or after --pty.
    if (!command.link.empty() && !command.pty) {
        return fail("--link needs --pty");
    }
    return -1;
}

// Serves the line until a signal in signals arrives or a hang-up fault has
// closed the pty.
int serve(const Command& command, const sigset_t& signals) {
    pyxemu::SensorEmulator emulator(command.options);
    // The emulator is created and started here, after main() has blocked the signals. If the line
    // cannot be opened, nothing goes to standard output and the status is 1.
    if (command.pty ? !emulator.startPty(command.link)
                    : !emulator.startTcp(static_cast<int>(command.tcp))) {
        std::fprintf(stderr, "pyx-emulator: %s\n", emulator.what());
        return 1;
    }
    if (command.pty) {
        std::printf("%s\n", emulator.devicePath().c_str());
    } else {
        std::printf("127.0.0.1:%d\n", emulator.tcpPort());
    }
    // A script reads this line to learn where to connect. Standard output is buffered in full when
    // it is a pipe, so without the flush the line would stay in the buffer while the loop below
    // runs.
    std::fflush(stdout);

    const timespec tick{0, 100 * 1000 * 1000};
    for (;;) {
        // Returns the signal's number, or -1 when the 100 ms have passed or the wait was
        // interrupted. A signal thus ends the loop at once, while a hang-up is noticed within
        // about one tick.
        if (sigtimedwait(&signals, nullptr, &tick) >= 0) {
            break;
        }
        if (emulator.hungUp()) {
            std::fprintf(stderr, "pyx-emulator: line closed after %d scans\n",
                         emulator.scansSent());
            break;
        }
    }
    // Both ways out of the loop lead here. The counts are read after the stop so that the report
    // covers the whole run.
    emulator.stop();
    // What a host should have rejected, to compare with its counts.
    const pyxemu::DamageCounts damaged = emulator.damageCounts();
    if (damaged.replies > 0) {
        std::fprintf(stderr, "pyx-emulator: damaged %d of %d scan replies (%s)\n", damaged.replies,
                     emulator.scansSent(), damaged.text().c_str());
    }
    // A hang-up fault that ends the program is an expected outcome and gives 0, just as a signal
    // does.
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Command command;
    const int status = parseArguments(argc, argv, command);
    if (status >= 0) {
        return status;
    }
    // Signals are taken synchronously while serving; block them before the
    // worker thread starts so that it inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Unblocked, SIGINT or SIGTERM would by default kill the process on the spot, and serve()
    // would reach neither stop() nor the damage report. sigtimedwait() also relies on the signals
    // being blocked in every thread, or one could be delivered elsewhere.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return serve(command, signals);
}
