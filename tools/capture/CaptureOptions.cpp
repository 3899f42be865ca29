/*
 * Turns the argv of pyx-capture into filled CaptureOptions, or into one message about what is
 * wrong. parse() makes the optional values of --serve and --ros2 explicit, lets QCommandLineParser
 * split the words, then passes each value in typed order to takeValue() and on to the parse
 * functions, which judge it alone. Once the values and DEVICEs are stored, checkCombination() and
 * checkSeveral() judge how they fit together. The list `given` of typed option names goes with
 * them, because a default and the same value typed look alike in the members. Members are written
 * along the way, so a false return leaves some changed.
 */
#include "CaptureOptions.h"

#include <sys/stat.h>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "ros2/Ros2Topic.h"

namespace pyxcapture {

namespace {

// A word an option takes, and what it stands for.
template <typename T>
struct Word {
    // Compared by content with strcmp, so the match is exact and case-sensitive: "CSV" is not
    // "csv".
    const char* text;
    T value;
};

// Sets *out to the value of the word that is `value`; false when none is.
template <typename T, std::size_t N>
bool pick(const Word<T> (&words)[N], const char* value, T* out) {
    // N is deduced from the table itself, so a table can gain a word without a count to update.
    for (const Word<T>& w : words) {
        if (std::strcmp(value, w.text) == 0) {
            *out = w.value;
            return true;
        }
    }
    // *out is untouched here, so a refused word leaves the option at its former value.
    return false;
}

// A whole decimal number in [lo, hi].
bool number(const char* text, long lo, long hi, long* value) {
    // strtol reads an empty text as 0 without an error, so it has to be refused first. --range
    // relies on this: "-20" gives an empty first part.
    if (!text || !*text) {
        return false;
    }
    // strtol reports an overflow only through errno and does not reset it on success, so an older
    // error would make a good number look bad.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // *end catches text after the digits ("12x" stops at the x) and text with no digits at all
    // ("abc" stops at the a). Both bounds are inclusive.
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

// Decides whether the word after a bare --serve is its port. Only the digits count, not the range:
// "--serve 70000" takes 70000 as the port, which takeValue() then refuses by name, instead of
// letting it pass for a DEVICE.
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

// The options that the sensor's settings are made of (which a recording
// decides itself).
bool isSensorSetting(const std::string& name) {
    // --scans is left out on purpose of the list: it also limits how much of a recording is
    // converted, so checkCombination() must let it through.
    return name == "--baud" || name == "--mode" || name == "--range" || name == "--cluster" ||
           name == "--skips";
}

}  // namespace

const char* CaptureOptions::usage() {
    // The defaults named in this text repeat the member initializers in the header (115200, auto,
    // 1, 0, csv, 8765 and so on), and the option names repeat kValueOptions and addOptions().
    // Nothing ties them together, so a change in one place has to be made in the others by hand.
    return "Usage: pyx-capture [OPTIONS] DEVICE [DEVICE...]\n"
           "  or:  pyx-capture [OPTIONS] --from FILE|FOLDER\n"
           "Capture scans from a PYX range sensor on the serial port DEVICE and write them\n"
           "to standard output, an MCAP file or Foxglove; or convert an MCAP file or a\n"
           "recording of pyxviewer -r.\n"
           "\n"
           "Options:\n"
           "  --baud N             line speed to bring the sensor to [bit/s]: 19200, 38400,\n"
           "                       57600 or 115200 (default 115200)\n"
           "  --mode MODE          single (one GD request per scan), auto (a continuous MD\n"
           "                       stream; the default) or intensity (a continuous stream\n"
           "                       with reflection intensity)\n"
           "  --range FIRST-LAST   steps to capture (default: the sensor's whole range)\n"
           "  --cluster N          adjacent steps merged into one value, 0-99 (default 1)\n"
           "  --skips N            scans skipped between two transmitted ones, 0-9\n"
           "                       (default 0)\n"
           "  --scans N            stop after N scans (default 0: until interrupted, or\n"
           "                       the end of the recording)\n"
           "  --format FORMAT      csv (default), jsonl or mcap\n"
           "  --output FILE        write to FILE instead of standard output (replaced if it\n"
           "                       exists); - is standard output; needed for mcap, where\n"
           "                       FILE must be a regular file or -\n"
           "  --mcap-compression METHOD\n"
           "                       how the chunks of an MCAP file are compressed: zstd\n"
           "                       (default), lz4 or none\n"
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
           "  --stats FILE         write the link's counters to FILE (replaced if it exists)\n"
           "                       as one JSON object a second and a final one at the end;\n"
           "                       - is standard error; the end of the run then always\n"
           "                       prints its rejected-reply line, with the final counts;\n"
           "                       with several DEVICEs each object names its sensor\n"
           "                       (\"sensor\": \"pyx_1\"); the same counters go once a\n"
           "                       second on /diagnostics of every MCAP file of a sensor\n"
           "                       (JSON; DiagnosticArray in the ros2 profile)\n"
           "  --from FILE|FOLDER   convert the scans of an MCAP file (foxglove.LaserScan in\n"
           "                       JSON or protobuf, ROS 2 sensor_msgs/msg/LaserScan in CDR)\n"
           "                       or of the recording in FOLDER (mConnection_0.log and\n"
           "                       mPyxCtrl_0.log of pyxviewer -r) instead of a sensor, as\n"
           "                       fast as it reads; the file decides the settings\n"
           "                       (--from-recording: the same)\n"
           "  --start S, --end S   only the scans from S to E seconds after the first scan\n"
           "  --topic T            the channel of an MCAP file with several scan channels;\n"
           "                       all: every one in time order (the default where the\n"
           "                       file places its sensors with transforms)\n"
           "  --reconnect          when the sensor is lost (unplugged, the line gone, no\n"
           "                       scans), try DEVICE again every second and resume with\n"
           "                       the same settings and outputs once it answers\n"
           "  --pose NAME=X,Y,YAW  with several DEVICEs (pyx_1, pyx_2, ... in the order\n"
           "                       given): where sensor NAME sits on the robot, X and Y in\n"
           "                       mm, YAW in degrees (default 0,0,0)\n"
           "  --info               print the sensor's parameters and version lines, then exit\n"
           "  -q, --quiet          no progress line on standard error (shown only when it\n"
           "                       is a terminal)\n"
           "  -h, --help           print this help, then exit\n"
           "  --version            print the version, then exit\n"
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
           "  (csv) or absent (jsonl) outside intensity mode. From an MCAP file, timestamp\n"
           "  is the time since its first scan [ms] and step counts from the file's first\n"
           "  angle.\n"
           "\n"
           "Only replies that check out are written: a damaged reply costs a retry, not\n"
           "a scan, and --scans N gives N scans whenever the sensor keeps answering. When\n"
           "any reply was rejected, one line on standard error counts them by reason.\n"
           "\n"
           "Ctrl-C (SIGINT), SIGTERM, SIGHUP (the terminal closed) or a reader that closes\n"
           "the pipe stops the stream and closes the port (within a second, whatever the\n"
           "sensor does). An MCAP file is finished (its summary and footer written)\n"
           "however the run ends; a killed run leaves it readable up to its last second.\n"
           "On a terminal one line on standard error shows the progress: scans, rate,\n"
           "time, output size and rejected replies.\n"
           "\n"
           "Exit status: 0 on success (also after Ctrl-C or a closed pipe), 1 when the\n"
           "sensor fails (no answer, refused request, line gone, three rejected replies in\n"
           "a row in single mode), when nothing of the file can be read (a file read in\n"
           "part is written up to its damage, with one line on standard error saying what\n"
           "was refused), when an output cannot be written, the server cannot listen, or\n"
           "ROS 2 cannot be joined (a bad ROS_DOMAIN_ID or CYCLONEDDS_URI); 2 on a bad\n"
           "command line, an option the sensor cannot take (--cluster above 1 in\n"
           "intensity mode on PYX-K7QB) or the file cannot give (--topic).\n";
}

const char* CaptureOptions::versionText() {
    // PYX_VERSION is joined with its neighbours as adjacent string literals, so the macro must
    // expand to a quoted string.
    return "pyx-capture " PYX_VERSION "\n";
}

bool CaptureOptions::takeValue(const std::string& name, const std::string& value,
                               std::string* error) {
    // --ros2 and --serve are handled here and not in parseValue() because each of them switches an
    // output on besides storing its value.
    if (name == "--ros2") {
        ros2 = true;
        ros2_topic = value;
        std::string dds_name;
        std::string why;
        // The converted name is dropped; the call serves only to refuse a bad topic while the
        // command line is being read, with the reason in why.
        if (!vlo::Ros2Topic::toDds(ros2_topic, dds_name, &why)) {
            *error = "--ros2: " + why;
            return false;
        }
        return true;
    }
    if (name != "--serve") {
        return parseValue(name, value.c_str(), error);
    }
    long port = serve_port;
    // The text goes through number() although the digits were looked at before: "--serve=abc"
    // typed with an equals sign reaches this point unexamined.
    if (!portNumber(value.c_str(), &port)) {
        *error = "--serve: not a port number: '" + value + "'";
        return false;
    }
    serve = true;
    // portNumber() has limited the value to 65535, so the cast to int loses nothing.
    serve_port = static_cast<int>(port);
    return true;
}

bool CaptureOptions::parseValue(const std::string& name, const char* value, std::string* error) {
    // Options that take a word, a name or a path go to parseWord(); the numbers are dealt with
    // below. A name belongs in one of the two places.
    if (name == "--mode" || name == "--format" || name == "--output" || name == "--listen" ||
        name == "--from-recording" || name == "--mcap-compression" || name == "--frame-id" ||
        name == "--mcap-profile" || name == "--from" || name == "--topic" || name == "--pose" ||
        name == "--stats") {
        return parseWord(name, value, error);
    }
    auto fail = [error](const std::string& text) {
        *error = text;
        return false;
    };
    long v = 0;
    if (name == "--start" || name == "--end") {
        return parseSeconds(name, value, error);
    }
    if (name == "--baud") {
        // Any positive number passes, so "--baud 12345" is accepted at this stage; only the form
        // is checked.
        if (!number(value, 1, LONG_MAX, &v)) {
            return fail("--baud: not a line speed: '" + std::string(value) + "'");
        }
        baud = v;
    } else if (name == "--range") {
        // The split is at the first dash: "10-20" gives a = 10 and b = 20. "-5-10" fails on the
        // empty part before its first dash, and "5--3" fails because -3 lies below the lower bound
        // 0.
        const char* dash = std::strchr(value, '-');
        long a = 0;
        long b = 0;
        if (!dash || !number(std::string(value, dash).c_str(), 0, INT_MAX, &a) ||
            !number(dash + 1, 0, INT_MAX, &b)) {
            return fail("--range: expected FIRST-LAST, not '" + std::string(value) + "'");
        }
        // Equal ends are allowed: "5-5" asks for a single step.
        if (a > b) {
            return fail("--range: the first step " + std::to_string(a) + " lies after the last " +
                        std::to_string(b));
        }
        // Set only after both numbers have passed. It is what tells "--range 0-0" from no --range
        // at all, as first and last are 0 in both cases.
        has_range = true;
        first = static_cast<int>(a);
        last = static_cast<int>(b);
    } else if (name == "--cluster" || name == "--skips") {
        // The INT_MAX bound keeps the cast to int exact. The narrower ranges in the help text
        // (0-99, 0-9) are not enforced here.
        if (!number(value, 0, INT_MAX, &v)) {
            return fail(name + ": not a count: '" + std::string(value) + "'");
        }
        (name == "--cluster" ? cluster : skips) = static_cast<int>(v);
    } else if (name == "--scans") {
        // 0 is valid and means no limit, the same as leaving the option out.
        if (!number(value, 0, LONG_MAX, &v)) {
            return fail("--scans: not a count: '" + std::string(value) + "'");
        }
        scans = v;
    }
    // A name without a branch above also ends here and succeeds with its value dropped, so a new
    // option in kValueOptions needs a branch as well.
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
    } else if (name == "--pose") {
        const std::string text = value;
        // The first '=' splits the name from the pose: "pyx_2=100,0,90" gives the name "pyx_2" and
        // the text "100,0,90". An '=' in first place would leave an empty name and is refused.
        const auto equals = text.find('=');
        vlo::SensorPose pose;
        std::string why;
        if (equals == std::string::npos || equals == 0) {
            return fail("--pose: expected NAME=X,Y,YAW, not '" + text + "'");
        }
        if (!vlo::SensorPose::parse(text.substr(equals + 1), pose, why)) {
            return fail("--pose " + text.substr(0, equals) + ": " + why);
        }
        // The name is stored unchecked, since the DEVICEs are not collected yet at this point;
        // checkSeveral() later refuses unknown and repeated names.
        poses.emplace_back(text.substr(0, equals), pose);
    } else if (name == "--mcap-compression") {
        if (!vlo::ChunkCompression::fromWord(value, &compression)) {
            return fail("--mcap-compression: expected zstd, lz4 or none, not '" +
                        std::string(value) + "'");
        }
    } else {
        // An empty value is refused because an empty output, topic, stats or recording stands for
        // "not given". In the assignment below, a name that the chain does not list falls through
        // to recording, which is right for --from and --from-recording only; a new name must get
        // its own case.
        if (!*value) {
            return fail(name + " needs a value");
        }
        (name == "--output"   ? output
         : name == "--listen" ? listen
         : name == "--topic"  ? topic
         : name == "--stats"  ? stats
                              : recording) = value;
    }
    return true;
}

bool CaptureOptions::parseSeconds(const std::string& name, const char* value, std::string* error) {
    // Cleared for the same reason as in number(): strtod signals a value out of range through
    // errno.
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(value, &end);
    // The empty text needs its own test, as strtod stops at its end at once and *end is '\0'.
    // Writing !(v >= 0) instead of v < 0 also refuses "nan", for which every comparison is false,
    // and the upper bound refuses "inf".
    if (!*value || errno != 0 || *end != '\0' || !(v >= 0) || v > 1e9) {
        *error = name + ": not a number of seconds: '" + std::string(value) + "'";
        return false;
    }
    (name == "--start" ? start_s : end_s) = v;
    return true;
}

bool CaptureOptions::checkCombination(const std::vector<std::string>& given, std::string* error) {
    auto fail = [error](const std::string& text) {
        *error = text;
        return false;
    };
    // Names are compared with their dashes, as parse() stores them. Flags are in the list too, not
    // just the options with a value.
    auto has = [&given](const char* name) {
        return std::find(given.begin(), given.end(), name) != given.end();
    };
    if (!recording.empty()) {
        // Both spellings fill recording, so the list is asked which one to repeat in the messages;
        // --from wins when both were typed.
        const std::string from = has("--from") ? "--from" : "--from-recording";
        // Walks the options in typed order, so the first one that clashes is the one reported.
        for (const std::string& name : given) {
            const bool live = name == "--serve" || name == "--ros2";
            if (isSensorSetting(name) || name == "--info" || live) {
                return fail(name + " cannot be used with " + from + ": " +
                            (live ? "a file is converted as fast as it reads"
                                  : "the file decides how it was captured"));
            }
        }
        if (!device.empty()) {
            return fail(from + " takes no DEVICE: '" + device + "'");
        }
        // end_s is -1 until --end sets it, and parseSeconds() refuses negative numbers, so a
        // negative value can only mean "to the end". With --start 5 --end 2 the test reads 2 < 5
        // and fails; equal times pass.
        if (end_s >= 0 && end_s < start_s) {
            return fail("--end: " + std::to_string(end_s) + " s lies before --start " +
                        std::to_string(start_s) + " s");
        }
        if (reconnect) {
            return fail("--reconnect cannot be used with " + from);
        }
    } else if (device.empty()) {
        return fail("no DEVICE given");
    } else {
        // Asks what was typed and not what the members hold, because "--start 0" leaves start_s at
        // its default and would otherwise go unnoticed.
        for (const char* name : {"--start", "--end", "--topic"}) {
            if (has(name)) {
                return fail(std::string(name) + " needs --from: a sensor has no time range");
            }
        }
    }
    // This runs for a recording as well. devices is empty then, so a --pose is refused there too.
    if (!checkSeveral(given, error)) {
        return false;
    }
    // An empty output means standard output for the text formats. For MCAP that choice has to be
    // spelled out with "-", even when --serve or --ros2 is on.
    if (format == Mcap && output.empty()) {
        return fail(
            "--format mcap needs --output FILE, or --output - for standard output: an MCAP "
            "file is binary");
    }
    // The default cannot stand in for the typed option: "--mcap-compression zstd" with csv is
    // refused although it changes nothing.
    if (has("--mcap-compression") && format != Mcap) {
        return fail("--mcap-compression needs --format mcap");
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
    // Typing --format or --output keeps the ordinary output next to the live one. "--serve" alone
    // sets this to true, while "--serve --format csv" leaves it false although csv is the default.
    serve_only = (serve || ros2) && !has("--format") && !has("--output");
    return true;
}

namespace {

// The options as the parser knows them: every one that takes a value, the
// flags, and the two that end the parse at once.
const char* const kValueOptions[] = {
    "baud",         "mode",     "range",  "cluster", "skips",          "scans",
    "format",       "output",   "listen", "serve",   "from-recording", "mcap-compression",
    "mcap-profile", "frame-id", "ros2",   "from",    "start",          "end",
    "topic",        "pose",     "stats"};

void addOptions(QCommandLineParser& parser) {
    // A value name, here "value", is what makes Qt expect a value after the option; the flags
    // below have none, so Qt refuses "--info=1".
    for (const char* name : kValueOptions) {
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString(), "value"));
    }
    parser.addOption(QCommandLineOption("info"));
    parser.addOption(QCommandLineOption("reconnect"));
    parser.addOption(QCommandLineOption("ros2-reliable"));
    // Two names of one option: isSet("quiet") is also true for -q. optionNames() still returns the
    // name that was typed.
    parser.addOption(QCommandLineOption(QStringList{"q", "quiet"}));
    parser.addOption(QCommandLineOption(QStringList{"h", "help"}));
    parser.addOption(QCommandLineOption("version"));
}

// Expects the name with its two dashes and nothing behind it. "--baud=9600" therefore does not
// match, which suits parserArguments(): such a word already carries its value, and the next one is
// not its own.
bool takesValueNamed(const std::string& name) {
    for (const char* option : kValueOptions) {
        if (name == std::string("--") + option) {
            return true;
        }
    }
    return false;
}

// The command line for the parser, with --serve's optional port made
// explicit: "--serve 9000" becomes "--serve=9000", a bare "--serve"
// "--serve=<default>". The word after an option that takes a value is
// that value, whatever it looks like, and stays as it is.
QStringList parserArguments(int argc, char** argv, int default_port) {
    QStringList args;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        // Word 0 is the program name and is copied as it is, whatever it says.
        if (i > 0 && arg == "--serve") {
            // "--serve /dev/ttyACM0" has no digits-only word behind it, so the default port goes
            // in and the path stays a DEVICE.
            const bool port_follows = i + 1 < argc && allDigits(argv[i + 1]);
            args << QString::fromStdString("--serve=" + (port_follows
                                                             ? std::string(argv[++i])
                                                             : std::to_string(default_port)));
            continue;
        }
        if (i > 0 && arg == "--ros2") {
            // The topic is optional: the next word is taken when it is no
            // option and names no file (a DEVICE always does).
            struct stat st {};
            // A word that starts with '-' is left to be read as an option. Otherwise stat()
            // decides: with a port present at /dev/ttyACM0, "--ros2 /dev/ttyACM0" becomes
            // "--ros2=/scan" and the path remains a DEVICE, while "--ros2 /front" takes /front as
            // the topic when no such file exists.
            const bool topic_follows =
                i + 1 < argc && argv[i + 1][0] != '-' && ::stat(argv[i + 1], &st) != 0;
            args << QString::fromStdString("--ros2=" +
                                           (topic_follows ? std::string(argv[++i]) : "/scan"));
            continue;
        }
        args << QString::fromLocal8Bit(argv[i]);
        // Copies the value together with its option so that the loop does not look at it again.
        // Without this, "--frame-id --serve" would turn the frame name into "--serve=8765".
        if (i > 0 && takesValueNamed(arg) && i + 1 < argc) {
            args << QString::fromLocal8Bit(argv[++i]);
        }
    }
    return args;
}

// The option word as the user wrote it ("--bogus", "-x"), without a value
// after '='.
std::string writtenAs(const QStringList& args, const QString& name) {
    // Qt reports an unknown option without its dashes, so the words are searched for the one that
    // matches; mid(1) skips the program name.
    for (const QString& arg : args.mid(1)) {
        // Cuts off a value, so "--bogus=3" is reported as "--bogus".
        const QString word = arg.section('=', 0, 0);
        if (word.startsWith('-') && word.mid(word.startsWith("--") ? 2 : 1) == name) {
            return word.toStdString();
        }
    }
    return "--" + name.toStdString();
}

// The parser's refusal in the words of the documented messages.
std::string parserError(const QCommandLineParser& parser, const QStringList& args) {
    // Tested first, so an unknown option is reported ahead of a missing or unwanted value
    // elsewhere on the line.
    if (!parser.unknownOptionNames().isEmpty()) {
        return "unknown option " + writtenAs(args, parser.unknownOptionNames().first());
    }
    // A value is missing only after the last word; any other refusal is a
    // value given to a flag.
    const std::string last = args.last().toStdString();
    if (takesValueNamed(last)) {
        return last + " needs a value";
    }
    // Finds the flag that was given a value: "--quiet=1" is reported as "--quiet takes no value".
    for (const QString& arg : args.mid(1)) {
        if (arg.startsWith("--") && arg.contains('=') &&
            !takesValueNamed(arg.section('=', 0, 0).toStdString())) {
            return arg.section('=', 0, 0).toStdString() + " takes no value";
        }
    }
    // Qt's own wording is the fallback, for instance for "-q=1", which the loop above passes over
    // because it has a single dash.
    return parser.errorText().toStdString();
}

}  // namespace

// Call it on a fresh object: poses and devices are appended to and not cleared, so a second call
// would add to the lists of the first.
bool CaptureOptions::parse(int argc, char** argv, std::string* error) {
    const QStringList args = parserArguments(argc, argv, serve_port);
    QCommandLineParser parser;
    // "-abc" is one option: none of them is short but -h and -q.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    addOptions(parser);
    // parse() just returns false on a bad line, whereas QCommandLineParser::process() would print
    // a message and exit. The result is kept for later, since help and version are looked at
    // first.
    const bool parsed = parser.parse(args);
    // --help and --version win over whatever else the line holds.
    help = parser.isSet("help");
    // At most one of the two is set, with help ahead of version.
    version = !help && parser.isSet("version");
    // Returns true with the remaining options still at their defaults and no DEVICE required, so
    // the caller has to look at help and version before using anything else.
    if (help || version) {
        return true;
    }
    if (!parsed) {
        *error = parserError(parser, args);
        return false;
    }
    quiet = parser.isSet("quiet");
    info = parser.isSet("info");
    reconnect = parser.isSet("reconnect");
    ros2_reliable = parser.isSet("ros2-reliable");
    // Each value in the order given: the first bad one is the one named.
    std::vector<std::string> given;
    // Needed because values() returns all values of an option at once, while the loop meets its
    // occurrences one by one.
    std::map<QString, int> seen;  // occurrences so far, by name
    // optionNames() lists the options in typed order and repeats a name for each occurrence.
    for (const QString& option : parser.optionNames()) {
        // -q and -h are the only names of one letter; the others get two dashes, the form that
        // `given` and takesValueNamed() work with.
        const std::string name = (option.size() == 1 ? "-" : "--") + option.toStdString();
        given.push_back(name);
        if (!takesValueNamed(name)) {
            continue;
        }
        // With "--pose pyx_1=0,0,0 --pose pyx_2=100,0,90" the first visit reads index 0 and the
        // second index 1. A repeated --pose adds to poses; for an option that holds one value,
        // such as --scans, the last one stays.
        const std::string value =
            parser.values(option).value(seen[option]++).toLocal8Bit().toStdString();
        if (!takeValue(name, value, error)) {
            return false;
        }
    }
    // The DEVICEs come after the options, so a bad option value is reported before anything about
    // the DEVICEs.
    for (const QString& arg : parser.positionalArguments()) {
        devices.push_back(arg.toLocal8Bit().toStdString());
    }
    device = devices.empty() ? std::string() : devices[0];
    // Has to come last, as it needs all values, the DEVICEs and the complete list of names.
    return checkCombination(given, error);
}

std::string CaptureOptions::sensorName(std::size_t index) {
    // Indexes count from 0 and names from 1: index 0 is "pyx_1".
    return "pyx_" + std::to_string(index + 1);
}

vlo::SensorPose CaptureOptions::poseOf(std::size_t index) const {
    const std::string name = sensorName(index);
    // The first match is enough, because checkSeveral() lets no name occur twice.
    for (const auto& p : poses) {
        if (p.first == name) {
            return p.second;
        }
    }
    return vlo::SensorPose();
}

bool CaptureOptions::checkSeveral(const std::vector<std::string>& given, std::string* error) {
    auto has = [&given](const char* name) {
        return std::find(given.begin(), given.end(), name) != given.end();
    };
    // Compares each DEVICE with those before it, as typed: two different paths count as two
    // DEVICEs.
    for (std::size_t i = 0; i < devices.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (devices[i] == devices[j]) {
                *error = "DEVICE '" + devices[i] + "' given twice";
                return false;
            }
        }
    }
    if (devices.size() > 1 && (has("--info") || has("--reconnect"))) {
        *error = std::string(has("--info") ? "--info" : "--reconnect") + " takes one DEVICE";
        return false;
    }
    // ros2_topic holds "/scan" both for a bare --ros2 and for "--ros2 /scan", so both are accepted
    // with several DEVICEs; any other topic is refused.
    if (devices.size() > 1 && ros2 && ros2_topic != "/scan") {
        *error = "--ros2 TOPIC needs one DEVICE: with several, sensor k publishes on /pyx_k/scan";
        return false;
    }
    if (devices.size() > 1 && has("--frame-id")) {
        *error = "--frame-id needs one DEVICE: with several, sensor k's frame is pyx_k";
        return false;
    }
    for (std::size_t i = 0; i < poses.size(); ++i) {
        const std::string& name = poses[i].first;
        bool known = false;
        // The size test inside the condition keeps the loop from running with fewer than two
        // DEVICEs. known then stays false, so a --pose for a single sensor is refused even if it
        // names pyx_1.
        for (std::size_t k = 0; devices.size() > 1 && k < devices.size(); ++k) {
            known = known || name == sensorName(k);
        }
        // With three DEVICEs, "--pose pyx_4=0,0,0" is answered with "no such sensor (pyx_1 to
        // pyx_3)".
        if (!known) {
            *error = "--pose " + name + ": " +
                     (devices.size() > 1
                          ? "no such sensor (pyx_1 to " + sensorName(devices.size() - 1) + ")"
                          : std::string("needs several DEVICEs (the one sensor's "
                                        "frame is the robot's)"));
            return false;
        }
        // Looks only at the earlier entries, so the second of two equal names is the one that
        // triggers the message.
        for (std::size_t j = 0; j < i; ++j) {
            if (poses[j].first == name) {
                *error = "--pose " + name + " given twice";
                return false;
            }
        }
    }
    return true;
}

}  // namespace pyxcapture
