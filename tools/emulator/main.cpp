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
    "  --help                show this text\n";

bool parseLong(const char* text, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

bool parseDouble(const char* text, double& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0';
}

bool isMotorOrFaultOption(const std::string& arg) {
    return arg == "--rpm" || arg == "--slower" || arg == "--pause-after" || arg == "--damage" ||
           arg == "--flood";
}

// The motor's speed, and the faults beyond the line's: v is the option's
// value (null when there is none). Empty when it is taken, else why not.
std::string parseMotorOrFault(const std::string& arg, const char* v,
                              pyxemu::EmulatorOptions& options) {
    long number = 0;
    double rate = 0;
    if (arg == "--rpm") {
        if (!v || !parseLong(v, number) || number < 1 || number > 60000) {
            return "--rpm needs a speed 1-60000";
        }
        options.scan_rpm = static_cast<int>(number);
    } else if (arg == "--slower") {
        if (!v || !parseDouble(v, rate) || !(rate >= 0 && rate <= 1000)) {
            return "--slower needs a percentage 0-1000";
        }
        options.slowdown = 1.0 + rate / 100.0;
    } else if (arg == "--pause-after") {
        long msec = 0;
        const char* colon = v ? std::strchr(v, ':') : nullptr;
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
        options.flood = v;
    }
    return std::string();
}

int fail(const std::string& message) {
    std::fprintf(stderr, "pyx-emulator: %s\nTry 'pyx-emulator --help'.\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    pyxemu::EmulatorOptions options;
    bool pty = false;
    long tcp = -1;
    std::string link;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        long number = 0;
        double rate = 0;
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        } else if (arg == "--pty") {
            pty = true;
        } else if (arg == "--link") {
            const char* v = value();
            if (!v) {
                return fail("--link needs a path");
            }
            link = v;
        } else if (arg == "--tcp") {
            const char* v = value();
            if (!v || !parseLong(v, tcp) || tcp < 0 || tcp > 65535) {
                return fail("--tcp needs a port number 0-65535");
            }
        } else if (arg == "--model") {
            const char* v = value();
            if (!v || !pyxemu::SensorModel::find(v)) {
                return fail("--model needs one of " + pyxemu::SensorModel::knownNames());
            }
            options.model = v;
        } else if (arg == "--baud") {
            const char* v = value();
            if (!v || !parseLong(v, number) || number <= 0) {
                return fail("--baud needs a positive rate");
            }
            options.baud = number;
        } else if (arg == "--protocol") {
            const char* v = value();
            if (!v || (std::strcmp(v, "2.0") != 0 && std::strcmp(v, "1.1") != 0 &&
                       std::strcmp(v, "1.1-only") != 0)) {
                return fail("--protocol needs 2.0, 1.1 or 1.1-only");
            }
            options.protocol = v;
        } else if (arg == "--pp") {
            const char* v = value();
            const char* equals = v ? std::strchr(v, '=') : nullptr;
            const std::string field = equals ? std::string(v, equals) : std::string();
            if (!equals ||
                std::string(" RMIN RMAX RESO STRT STOP FRNT RATE ").find(" " + field + " ") ==
                    std::string::npos ||
                field.empty() || !parseLong(equals + 1, number)) {
                return fail(
                    "--pp needs FIELD=VALUE with FIELD one of RMIN, RMAX, RESO, STRT, "
                    "STOP, FRNT, RATE");
            }
            options.pp_fields.emplace_back(field, number);
        } else if (arg == "--unpaced") {
            options.unpaced = true;
        } else if (arg == "--seed") {
            const char* v = value();
            if (!v || !parseLong(v, number) || number < 0 || number > 0xffffffffL) {
                return fail("--seed needs a non-negative number");
            }
            options.seed = static_cast<unsigned>(number);
        } else if (arg == "--checksum-errors" || arg == "--drop-bytes") {
            const char* v = value();
            if (!v || !parseDouble(v, rate) || !(rate >= 0 && rate <= 1)) {
                return fail(arg + " needs a probability 0-1");
            }
            (arg == "--drop-bytes" ? options.drop_bytes : options.checksum_errors) = rate;
        } else if (arg == "--stall-after" || arg == "--hangup-after") {
            const char* v = value();
            if (!v || !parseLong(v, number) || number < 0 || number > 1000000000L) {
                return fail(arg + " needs a scan count");
            }
            (arg == "--stall-after" ? options.stall_after : options.hangup_after) =
                static_cast<int>(number);
        } else if (arg == "--start-streaming") {
            options.start_streaming = true;
        } else if (arg == "--timestamp-mode") {
            options.timestamp_mode = true;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (isMotorOrFaultOption(arg)) {
            const std::string error = parseMotorOrFault(arg, value(), options);
            if (!error.empty()) {
                return fail(error);
            }
        } else {
            return fail("unknown option " + arg);
        }
    }
    if (pty == (tcp >= 0)) {
        return fail("choose one of --pty and --tcp PORT");
    }
    if (!link.empty() && !pty) {
        return fail("--link needs --pty");
    }

    // Signals are taken synchronously below; block them before the worker
    // thread starts so that it inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    pyxemu::SensorEmulator emulator(options);
    if (pty ? !emulator.startPty(link) : !emulator.startTcp(static_cast<int>(tcp))) {
        std::fprintf(stderr, "pyx-emulator: %s\n", emulator.what());
        return 1;
    }
    if (pty) {
        std::printf("%s\n", emulator.devicePath().c_str());
    } else {
        std::printf("127.0.0.1:%d\n", emulator.tcpPort());
    }
    std::fflush(stdout);

    const timespec tick{0, 100 * 1000 * 1000};
    for (;;) {
        if (sigtimedwait(&signals, nullptr, &tick) >= 0) {
            break;
        }
        if (emulator.hungUp()) {
            std::fprintf(stderr, "pyx-emulator: line closed after %d scans\n",
                         emulator.scansSent());
            break;
        }
    }
    emulator.stop();
    return 0;
}
