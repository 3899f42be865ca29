#include "CaptureOptions.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ros2/Ros2Topic.h"

namespace pyxcapture {

namespace {

// A word an option takes, and what it stands for.
template <typename T>
struct Word {
    const char* text;
    T value;
};

// Sets *out to the value of the word that is `value`; false when none is.
template <typename T, std::size_t N>
bool pick(const Word<T> (&words)[N], const char* value, T* out) {
    for (const Word<T>& w : words) {
        if (std::strcmp(value, w.text) == 0) {
            *out = w.value;
            return true;
        }
    }
    return false;
}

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

// A port number: 0 (any free port) to 65535.
bool portNumber(const char* text, long* value) {
    return number(text, 0, 65535, value);
}

bool allDigits(const char* text) {
    if (!text || !*text) {
        return false;
    }
    for (; *text; ++text) {
        if (*text < '0' || *text > '9') {
            return false;
        }
    }
    return true;
}

// Options that take a value, and those that the sensor's settings are made
// of (which a recording decides itself).
bool takesValue(const std::string& name) {
    return name == "--baud" || name == "--mode" || name == "--range" || name == "--cluster" ||
           name == "--skips" || name == "--scans" || name == "--format" || name == "--output" ||
           name == "--listen" || name == "--from-recording" || name == "--frame-id" ||
           name == "--mcap-profile";
}

bool isSensorSetting(const std::string& name) {
    return name == "--baud" || name == "--mode" || name == "--range" || name == "--cluster" ||
           name == "--skips";
}

}  // namespace

const char* CaptureOptions::usage() {
    return "Usage: pyx-capture [OPTIONS] DEVICE\n"
           "       pyx-capture [--format FORMAT] [--output FILE] [--scans N]\n"
           "                   --from-recording FOLDER\n"
           "Capture scans from a PYX range sensor on the serial port DEVICE and write them\n"
           "to standard output, an MCAP file or Foxglove; or convert a recording of\n"
           "pyxviewer -r.\n"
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
           "  --scans N            stop after N scans (default 0: until interrupted, or\n"
           "                       the end of the recording)\n"
           "  --format FORMAT      csv (default), jsonl or mcap\n"
           "  --output FILE        write to FILE instead of standard output (replaced if it\n"
           "                       exists); needed for mcap, which must be a regular file\n"
           "  --serve [PORT]       stream the scans live to Foxglove WebSocket clients on\n"
           "                       PORT (default 8765; 0: any free port); alone, without\n"
           "                       --format or --output, nothing goes to standard output\n"
           "  --listen ADDRESS     the address --serve listens on (default 127.0.0.1; 0.0.0.0\n"
           "                       for every interface: anyone who reaches it sees the scans)\n"
           "  --mcap-profile PROFILE\n"
           "                       the messages of --format mcap: foxglove (default:\n"
           "                       foxglove.LaserScan in JSON) or ros2 (sensor_msgs/msg/\n"
           "                       LaserScan in CDR, as ROS 2 bags hold them)\n"
           "  --ros2 [TOPIC]       publish the scans as sensor_msgs/msg/LaserScan on the ROS 2\n"
           "                       topic TOPIC (default /scan) over DDS, on the domain of\n"
           "                       ROS_DOMAIN_ID (default 0), best effort as ROS 2 sensor\n"
           "                       data; alone, without --format or --output, nothing goes\n"
           "                       to standard output\n"
           "  --ros2-reliable      publish with reliable delivery instead\n"
           "  --frame-id ID        header.frame_id of the ROS 2 messages (default laser)\n"
           "  --from-recording FOLDER\n"
           "                       decode the recording in FOLDER (mConnection_0.log and\n"
           "                       mPyxCtrl_0.log of pyxviewer -r) instead of a sensor, as\n"
           "                       fast as it reads; the recording decides the settings\n"
           "  --info               print the sensor's parameters and version lines, then exit\n"
           "  -h, --help           print this help, then exit\n"
           "\n"
           "Output:\n"
           "  csv    a header line, then one line per step of every scan:\n"
           "         scan,timestamp,step,range,intensity\n"
           "  jsonl  one JSON object per scan:\n"
           "         {\"scan\":1,\"timestamp\":T,\"first_step\":F,\"ranges\":[...]}\n"
           "         with \"intensities\":[...] in intensity mode\n"
           "  mcap   one foxglove.LaserScan message (JSON) per scan on the topic /scan,\n"
           "         at the host's time of the scan [ns since the Unix epoch]; ranges in m\n"
           "  scan counts from 1; timestamp is the sensor's time of the scan on the host\n"
           "  clock [ms since pyx-capture started; for a recording, since the recording\n"
           "  started]; range is in mm, 0 where the sensor had no echo; intensity is empty\n"
           "  (csv) or absent (jsonl) outside intensity mode.\n"
           "\n"
           "Only replies that check out are written: a damaged reply costs a retry, not\n"
           "a scan, and --scans N gives N scans whenever the sensor keeps answering. When\n"
           "any reply was rejected, one line on standard error counts them by reason.\n"
           "\n"
           "Ctrl-C, or a reader that closes the pipe, stops the stream and closes the port\n"
           "(within a second, whatever the sensor does). An MCAP file is finished (its\n"
           "summary and footer written) however the run ends; a killed run leaves it\n"
           "readable up to its last second.\n"
           "\n"
           "Exit status: 0 on success (also after Ctrl-C or a closed pipe), 1 when the\n"
           "sensor fails (no answer, refused request, line gone, three rejected replies in\n"
           "a row in single mode), when the recording or an output cannot be read or\n"
           "written, the server cannot listen, or ROS 2 cannot be joined (a bad\n"
           "ROS_DOMAIN_ID or CYCLONEDDS_URI); 2 on a bad command line or an option the\n"
           "sensor cannot take (--cluster above 1 in intensity mode on PYX-K7QB).\n";
}

bool CaptureOptions::parseValue(const std::string& name, const char* value, std::string* error) {
    if (name == "--mode" || name == "--format" || name == "--output" || name == "--listen" ||
        name == "--from-recording" || name == "--frame-id" || name == "--mcap-profile") {
        return parseWord(name, value, error);
    }
    auto fail = [error](const std::string& text) {
        *error = text;
        return false;
    };
    long v = 0;
    if (name == "--baud") {
        if (!number(value, 1, LONG_MAX, &v)) {
            return fail("--baud: not a line speed: '" + std::string(value) + "'");
        }
        baud = v;
    } else if (name == "--range") {
        const char* dash = std::strchr(value, '-');
        long a = 0;
        long b = 0;
        if (!dash || !number(std::string(value, dash).c_str(), 0, INT_MAX, &a) ||
            !number(dash + 1, 0, INT_MAX, &b)) {
            return fail("--range: expected FIRST-LAST, not '" + std::string(value) + "'");
        }
        if (a > b) {
            return fail("--range: the first step " + std::to_string(a) + " lies after the last " +
                        std::to_string(b));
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
    }
    return true;
}

bool CaptureOptions::parseWord(const std::string& name, const char* value, std::string* error) {
    auto fail = [error](const std::string& text) {
        *error = text;
        return false;
    };
    static const Word<Mode> modes[] = {
        {"single", Single}, {"auto", Auto}, {"intensity", Intensity}};
    static const Word<Format> formats[] = {{"csv", Csv}, {"jsonl", JsonLines}, {"mcap", Mcap}};
    if (name == "--mode") {
        if (!pick(modes, value, &mode)) {
            return fail("--mode: expected single, auto or intensity, not '" + std::string(value) +
                        "'");
        }
    } else if (name == "--format") {
        if (!pick(formats, value, &format)) {
            return fail("--format: expected csv, jsonl or mcap, not '" + std::string(value) + "'");
        }
    } else if (name == "--mcap-profile") {
        static const Word<McapProfile> profiles[] = {{"foxglove", FoxgloveProfile},
                                                     {"ros2", Ros2Profile}};
        if (!pick(profiles, value, &mcap_profile)) {
            return fail("--mcap-profile: expected foxglove or ros2, not '" + std::string(value) +
                        "'");
        }
    } else if (name == "--frame-id") {
        frame_id = value;
    } else {
        if (!*value) {
            return fail(name + " needs a value");
        }
        (name == "--output" ? output : name == "--listen" ? listen : recording) = value;
    }
    return true;
}

bool CaptureOptions::checkCombination(const std::vector<std::string>& given, std::string* error) {
    auto fail = [error](const std::string& text) {
        *error = text;
        return false;
    };
    auto has = [&given](const char* name) {
        return std::find(given.begin(), given.end(), name) != given.end();
    };
    if (!recording.empty()) {
        for (const std::string& name : given) {
            const bool live = name == "--serve" || name == "--ros2";
            if (isSensorSetting(name) || name == "--info" || live) {
                return fail(name + " cannot be used with --from-recording: " +
                            (live ? "a recording is converted as fast as it reads"
                                  : "the recording decides how it was captured"));
            }
        }
        if (!device.empty()) {
            return fail("--from-recording takes no DEVICE: '" + device + "'");
        }
    } else if (device.empty()) {
        return fail("no DEVICE given");
    }
    if (format == Mcap && output.empty()) {
        return fail(
            "--format mcap needs --output FILE: an MCAP file is indexed by byte "
            "offsets, so it cannot go to a pipe");
    }
    if (has("--listen") && !serve) {
        return fail("--listen needs --serve");
    }
    if ((has("--frame-id") || has("--ros2-reliable")) && !ros2 && mcap_profile != Ros2Profile) {
        return fail(std::string(has("--frame-id") ? "--frame-id" : "--ros2-reliable") +
                    " needs --ros2" + (has("--frame-id") ? " or --mcap-profile ros2" : ""));
    }
    if (has("--mcap-profile") && format != Mcap) {
        return fail("--mcap-profile needs --format mcap");
    }
    serve_only = (serve || ros2) && !has("--format") && !has("--output");
    return true;
}

bool CaptureOptions::parse(int argc, char** argv, std::string* error) {
    std::vector<std::string> given;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            help = true;
            return true;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            if (!device.empty()) {
                *error = "more than one DEVICE: '" + device + "' and '" + arg + "'";
                return false;
            }
            device = arg;
            continue;
        }
        std::string name = arg;
        const char* value = nullptr;
        std::string inline_value;
        const std::size_t eq = arg.find('=');
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            inline_value = arg.substr(eq + 1);
            value = inline_value.c_str();
        }
        given.push_back(name);
        if (name == "--info" && !value) {
            info = true;
        } else if (name == "--ros2-reliable" && !value) {
            ros2_reliable = true;
        } else if (name == "--ros2") {
            // The topic is optional: the next word is taken when it is no
            // option and names no file (a DEVICE always does).
            struct stat st {};
            if (!value && i + 1 < argc && argv[i + 1][0] != '-' && ::stat(argv[i + 1], &st) != 0) {
                value = argv[++i];
            }
            ros2 = true;
            if (value) {
                ros2_topic = value;
            }
            std::string dds_name;
            std::string why;
            if (!vlo::Ros2Topic::toDds(ros2_topic, dds_name, &why)) {
                *error = "--ros2: " + why;
                return false;
            }
        } else if (name == "--serve") {
            // The port is optional: the next word is taken only when it is
            // a number.
            if (!value && i + 1 < argc && allDigits(argv[i + 1])) {
                value = argv[++i];
            }
            long port = serve_port;
            if (value && !portNumber(value, &port)) {
                *error = "--serve: not a port number: '" + std::string(value) + "'";
                return false;
            }
            serve = true;
            serve_port = static_cast<int>(port);
        } else if (takesValue(name)) {
            if (!value) {
                if (i + 1 >= argc) {
                    *error = name + " needs a value";
                    return false;
                }
                value = argv[++i];
            }
            if (!parseValue(name, value, error)) {
                return false;
            }
        } else {
            *error = "unknown option " + name;
            return false;
        }
    }
    return checkCombination(given, error);
}

}  // namespace pyxcapture
