#include "CaptureOptions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace pyxcapture {

namespace {

// A whole decimal number in [lo, hi].
bool number(const char* text, long lo, long hi, long* value) {
    if (!text || !*text) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) {
        return false;
    }
    *value = v;
    return true;
}

}  // namespace

const char* CaptureOptions::usage() {
    return "Usage: pyx-capture [OPTIONS] DEVICE\n"
           "Capture scans from a PYX range sensor on the serial port DEVICE and write them\n"
           "to standard output.\n"
           "\n"
           "Options:\n"
           "  --baud N             line speed to bring the sensor to [bit/s]: 19200, 38400,\n"
           "                       57600 or 115200 (default 115200)\n"
           "  --mode MODE          single     one GD request per scan\n"
           "                       auto       continuous MD stream (default)\n"
           "                       intensity  continuous stream with reflection intensity\n"
           "  --range FIRST-LAST   steps to capture (default: the sensor's whole range)\n"
           "  --cluster N          adjacent steps merged into one value, 0-99 (default 1)\n"
           "  --skips N            scans skipped between two transmitted ones, 0-9\n"
           "                       (default 0)\n"
           "  --scans N            stop after N scans (default 0: until interrupted)\n"
           "  --format FORMAT      csv (default) or jsonl\n"
           "  --info               print the sensor's parameters and version lines, then exit\n"
           "  -h, --help           print this help, then exit\n"
           "\n"
           "Output:\n"
           "  csv    a header line, then one line per step of every scan:\n"
           "         scan,timestamp,step,range,intensity\n"
           "  jsonl  one JSON object per scan:\n"
           "         {\"scan\":1,\"timestamp\":T,\"first_step\":F,\"ranges\":[...]}\n"
           "         with \"intensities\":[...] in intensity mode\n"
           "  scan counts from 1; timestamp is the sensor's time of the scan on the host\n"
           "  clock [ms since pyx-capture started]; range is in mm, 0 where the sensor had\n"
           "  no echo; intensity is empty (csv) or absent (jsonl) outside intensity mode.\n"
           "\n"
           "Only replies that check out are written: a damaged reply costs a retry, not\n"
           "a scan, and --scans N gives N scans whenever the sensor keeps answering. When\n"
           "any reply was rejected, one line on standard error counts them by reason.\n"
           "\n"
           "Ctrl-C, or a reader that closes the pipe, stops the stream and closes the port\n"
           "(within a second, whatever the sensor does).\n"
           "\n"
           "Exit status: 0 on success (also after Ctrl-C or a closed pipe), 1 when the\n"
           "sensor fails (no answer, refused request, line gone, three rejected replies in\n"
           "a row in single mode), 2 on a bad command line or an option the sensor cannot\n"
           "take (--cluster above 1 in intensity mode on PYX-K7QB).\n";
}

bool CaptureOptions::parse(int argc, char** argv, std::string* error) {
    auto fail = [error](const std::string& text) {
        *error = text;
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            help = true;
            return true;
        }
        if (arg == "--info") {
            info = true;
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            std::string name = arg;
            const char* value = nullptr;
            const std::size_t eq = arg.find('=');
            std::string inline_value;
            if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
                name = arg.substr(0, eq);
                inline_value = arg.substr(eq + 1);
                value = inline_value.c_str();
            }
            const bool known = name == "--baud" || name == "--mode" || name == "--range" ||
                               name == "--cluster" || name == "--skips" || name == "--scans" ||
                               name == "--format";
            if (!known) {
                return fail("unknown option " + name);
            }
            if (!value) {
                if (i + 1 >= argc) {
                    return fail(name + " needs a value");
                }
                value = argv[++i];
            }
            long v = 0;
            if (name == "--baud") {
                if (!number(value, 1, LONG_MAX, &v)) {
                    return fail("--baud: not a line speed: '" + std::string(value) + "'");
                }
                baud = v;
            } else if (name == "--mode") {
                if (std::strcmp(value, "single") == 0) {
                    mode = Single;
                } else if (std::strcmp(value, "auto") == 0) {
                    mode = Auto;
                } else if (std::strcmp(value, "intensity") == 0) {
                    mode = Intensity;
                } else {
                    return fail("--mode: expected single, auto or intensity, not '" +
                                std::string(value) + "'");
                }
            } else if (name == "--range") {
                const char* dash = std::strchr(value, '-');
                long a = 0;
                long b = 0;
                if (!dash || !number(std::string(value, dash).c_str(), 0, INT_MAX, &a) ||
                    !number(dash + 1, 0, INT_MAX, &b)) {
                    return fail("--range: expected FIRST-LAST, not '" + std::string(value) + "'");
                }
                if (a > b) {
                    return fail("--range: the first step " + std::to_string(a) +
                                " lies after the last " + std::to_string(b));
                }
                has_range = true;
                first = static_cast<int>(a);
                last = static_cast<int>(b);
            } else if (name == "--cluster" || name == "--skips") {
                if (!number(value, 0, INT_MAX, &v)) {
                    return fail(name + ": not a count: '" + std::string(value) + "'");
                }
                (name == "--cluster" ? cluster : skips) = static_cast<int>(v);
            } else if (name == "--scans") {
                if (!number(value, 0, LONG_MAX, &v)) {
                    return fail("--scans: not a count: '" + std::string(value) + "'");
                }
                scans = v;
            } else {
                if (std::strcmp(value, "csv") == 0) {
                    format = Csv;
                } else if (std::strcmp(value, "jsonl") == 0) {
                    format = JsonLines;
                } else {
                    return fail("--format: expected csv or jsonl, not '" + std::string(value) +
                                "'");
                }
            }
            continue;
        }
        if (!device.empty()) {
            return fail("more than one DEVICE: '" + device + "' and '" + arg + "'");
        }
        device = arg;
    }
    if (device.empty()) {
        return fail("no DEVICE given");
    }
    return true;
}

}  // namespace pyxcapture
