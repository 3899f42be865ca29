/*
 * Turns the command line into one ViewerOptions value, fits that value to a recording before a
 * replay, and words the error, help and version texts. parse() goes through the arguments once and
 * tries the plain flags, the options with a value, the toolkit's options, the monitor modes and
 * last the file name. Whatever takes the next argument as its value also moves the index past it,
 * so a value is not read as an option. A refusal does not stop the pass: the first of its kind is
 * stored in unknown or invalid, from which error() makes its line.
 */
#include "ViewerOptions.h"

#include <cstring>
#include <string>
#include <utility>

#include "coordinates/SensorPose.h"
#include "monitor/RecordedScanKind.h"

namespace {

struct MonitorOption {
    const char* text;
    vlo::MonitorMode mode;
};

// The spelling matters beyond the match: parse() stores it in monitor_option, and
// monitorArguments() passes it on as written.
const MonitorOption kMonitorOptions[] = {
    {"-r", vlo::RecordMode},   {"--record", vlo::RecordMode}, {"-p", vlo::PlayMode},
    {"--play", vlo::PlayMode}, {"-s", vlo::SimulationMode},   {"--simulation", vlo::SimulationMode},
};

// The GUI toolkit's command-line options: those that take the next argument
// as their value (also written "-option=value"), and those that stand alone.
const char* const kToolkitWithValue[] = {
    "-platform",    "-platformpluginpath", "-platformtheme",
    "-plugin",      "-qmljsdebugger",      "-qwindowgeometry",
    "-qwindowicon", "-qwindowtitle",       "-session",
    "-display",     "-geometry",           "-style",
    "-stylesheet",
};
const char* const kToolkitAlone[] = {"-reverse", "-widgetcount", "-nograb", "-dograb"};

// 2: the option and its value in the next argument; 1: one argument; 0: not
// the toolkit's.
int toolkitOption(const char* arg) {
    for (const char* option : kToolkitWithValue) {
        const std::size_t n = std::strlen(option);
        if (std::strcmp(arg, option) == 0) {
            return 2;
        }
        // The check for '=' keeps "-stylesheet" from passing as "-style" with a value. Reading
        // arg[n] is within bounds: n equal characters mean that it is at worst the terminating
        // zero.
        if (std::strncmp(arg, option, n) == 0 && arg[n] == '=') {
            return 1;
        }
    }
    for (const char* option : kToolkitAlone) {
        if (std::strcmp(arg, option) == 0) {
            return 1;
        }
    }
    return 0;
}

// "NAME=X,Y,YAW" into o.poses; the first value that cannot be used is told
// in o.invalid.
void readPose(const char* value, ViewerOptions& o) {
    const std::string text = value;
    // The first '=' separates the name: "pyx_2=100,-50,90" gives "pyx_2" and "100,-50,90". In the
    // form "--pose=NAME=..." valuedOption() has already taken off the '=' after the option.
    const std::size_t equals = text.find('=');
    vlo::SensorPose pose;
    std::string why;
    if (equals == 0 || equals == std::string::npos) {
        why = "expected NAME=X,Y,YAW";
    } else if (vlo::SensorPose::parse(text.substr(equals + 1), pose, why)) {
        // Appended even when the name is there already; the order of the entries tells which pose
        // is the later one.
        o.poses.push_back({text.substr(0, equals), pose.xMm(), pose.yMm(), pose.yawDegrees()});
        return;
    }
    // Only the first reason is kept, while later poses are still read.
    if (o.invalid.empty()) {
        o.invalid = "--pose " + text + ": " + why;
    }
}

// Whether argv[i] is one of the options with a value, written
// "--option VALUE" (i moves on to VALUE) or "--option=VALUE"; its value
// goes into o.
enum Valued { NotValued = 0, Missing, Given };
// NotValued is 0 so that parse() can use the result as a condition. On Missing, i stays on the
// option, and parse() does the refusing.
Valued valuedOption(int argc, const char* const* argv, int& i, ViewerOptions& o) {
    using Take = void (*)(const char*, ViewerOptions&);
    // The lambdas capture nothing, which lets them convert to the plain function pointer Take.
    // They also settle repetition: a second --port replaces the first, a second --sensor is added
    // to the list.
    static const std::pair<const char*, Take> kValued[] = {
        {"--port", [](const char* v, ViewerOptions& to) { to.port = v; }},
        {"--sensor", [](const char* v, ViewerOptions& to) { to.sensors.emplace_back(v); }},
        {"--pose", [](const char* v, ViewerOptions& to) { readPose(v, to); }},
    };
    const char* arg = argv[i];
    for (const auto& [name, take] : kValued) {
        const std::size_t n = std::strlen(name);
        if (std::strncmp(arg, name, n) == 0 && arg[n] == '=') {
            // For "--port=/dev/ttyACM0" n is 6 and the value starts at index 7. Nothing after the
            // '=' still counts as Given, with an empty value.
            take(arg + n + 1, o);
            return Given;
        }
        if (std::strcmp(arg, name) == 0) {
            if (i + 1 >= argc || argv[i + 1] == nullptr) {
                return Missing;
            }
            // The next argument is taken whatever it looks like, even with a leading dash, so a
            // negative number or an odd device name can be given.
            take(argv[++i], o);
            return Given;
        }
    }
    return NotValued;
}

}  // namespace

ViewerOptions ViewerOptions::parse(int argc, const char* const* argv) {
    ViewerOptions o;
    if (!argv) {
        return o;
    }
    if (argc > 0 && argv[0]) {
        o.program = argv[0];
    }
    // Sets both fields together and only once, so missing_value belongs to the argument in
    // unknown: for "--bogus --port" that is "--bogus" with false.
    const auto refuse = [&o](const char* arg, bool missing_value) {
        if (o.unknown.empty()) {
            o.unknown = arg;
            o.missing_value = missing_value;
        }
    };
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg) {
            continue;
        }
        const bool has_next = i + 1 < argc && argv[i + 1] != nullptr;
        if (std::strcmp(arg, "-i") == 0) {
            o.intensity = true;
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            o.help = true;
        } else if (std::strcmp(arg, "--version") == 0) {
            o.version = true;
        } else if (std::strcmp(arg, "--connect") == 0) {
            o.connect = true;
        } else if (const Valued v = valuedOption(argc, argv, i, o)) {
            if (v == Missing) {
                refuse(arg, true);
            }
        } else if (const int taken = toolkitOption(arg)) {
            if (taken == 2 && !has_next) {
                // The option is not passed on without its value; the line is refused instead.
                refuse(arg, true);
                continue;
            }
            o.toolkit_arguments.emplace_back(arg);
            if (taken == 2) {
                // Option and value go in as two neighbouring entries, as they were written, and i
                // moves past the value.
                o.toolkit_arguments.emplace_back(argv[++i]);
            }
        } else {
            bool monitor = false;
            for (const MonitorOption& m : kMonitorOptions) {
                if (std::strcmp(arg, m.text) == 0) {
                    // Set for a later mode option too, which is thereby accepted without effect:
                    // "-r -p" records, and "-p" is neither a file nor refused.
                    monitor = true;
                    // An empty monitor_option doubles as the sign that no mode was chosen yet.
                    if (o.monitor_option.empty()) {
                        o.monitor_option = m.text;
                        o.monitor_mode = m.mode;
                    }
                }
            }
            // The first argument without a dash is the file. A second one falls through to the
            // refusal: "a.mcap b.mcap" refuses "b.mcap".
            if (!monitor && arg[0] != '-' && o.file.empty()) {
                o.file = arg;
            } else if (!monitor) {
                refuse(arg, false);
            }
        }
    }
    return o;
}

ViewerOptions ViewerOptions::asRecorded(std::string* note) const {
    ViewerOptions o = *this;
    // Cleared before the early return, so a caller's old text does not look like a change in the
    // other modes.
    if (note) {
        note->clear();
    }
    if (monitor_mode != vlo::PlayMode) {
        return o;
    }
    // The name is relative, so the current folder must be the recording's by the time of this
    // call.
    const vlo::RecordedScanKind::Kind kind = vlo::RecordedScanKind::of("mConnection_0.log");
    // Only a definite kind that contradicts -i changes anything; any other result keeps the user's
    // choice.
    if (kind == vlo::RecordedScanKind::WithIntensity && !intensity) {
        o.intensity = true;
        if (note) {
            *note = "the recording was made with -i: it is replayed with intensity";
        }
    } else if (kind == vlo::RecordedScanKind::Distances && intensity) {
        o.intensity = false;
        if (note) {
            *note = "the recording was made without -i: it is replayed without intensity";
        }
    }
    return o;
}

std::vector<std::string> ViewerOptions::monitorArguments() const {
    // Port, intensity, file and toolkit options are left out: "pyxviewer -i -r --port X" gives
    // "pyxviewer" and "-r".
    std::vector<std::string> args{program};
    if (!monitor_option.empty()) {
        args.push_back(monitor_option);
    }
    return args;
}

std::string ViewerOptions::error() const {
    // An unknown argument is reported before an unusable value, so one line is printed even when
    // both are set.
    if (unknown.empty()) {
        return invalid.empty() ? std::string() : "pyxviewer: " + invalid + " (see --help)";
    }
    if (missing_value) {
        return "pyxviewer: option \"" + unknown + "\" needs a value (see --help)";
    }
    // The string is not empty here, so its first character can be read. Without a dash it can only
    // be a second file name.
    if (unknown[0] != '-') {
        return "pyxviewer: unexpected argument \"" + unknown + "\" (see --help)";
    }
    return "pyxviewer: unknown option \"" + unknown + "\" (see --help)";
}

std::string ViewerOptions::helpText() {
    // Written by hand and not made from the tables above: an option added to parse() needs its
    // line here as well.
    return "Usage: pyxviewer [OPTION]... [FILE]\n"
           "Shows the scans of a PYX range sensor on a serial port, or plays FILE:\n"
           "an MCAP file or a recording folder of -r.\n"
           "\n"
           "  --port DEVICE       list DEVICE (a path such as /dev/ttyACM0 or a\n"
           "                      /dev/serial/by-id link) first in the connection bar\n"
           "  --connect           connect to the first listed device at start; a\n"
           "                      failed connect shows its reason as any connect does\n"
           "  --sensor DEVICE     add a further sensor on DEVICE at start (pyx_2,\n"
           "                      pyx_3, ... in the order given), as File > Add sensor\n"
           "  --pose NAME=X,Y,YAW place sensor NAME (pyx_1, pyx_2, ...) on the robot:\n"
           "                      X forward and Y to the left in mm, YAW in degrees\n"
           "  -i                  capture distance and reflection intensity\n"
           "  -r, --record        record the session into mPyxCtrl_0.log,\n"
           "                      mPyxCtrl_thread_0.log and mConnection_0.log in the\n"
           "                      current folder (each further sensor's in pyx_2/,\n"
           "                      pyx_3/, ... in it)\n"
           "  -p, --play          replay the recording in the current folder, without\n"
           "                      a sensor\n"
           "  -s, --simulation    simulation mode; it has no simulated sensor yet:\n"
           "                      every connect fails with \"Not implemented.\"\n"
           "  FILE                an MCAP file or a recording folder to play, with a\n"
           "                      timeline: pause, seek, step, speed, loop\n"
           "  --help              show this text and exit\n"
           "  --version           show the version and exit\n"
           "\n"
           "Of -r, -p and -s the first one given counts. The GUI toolkit's own options\n"
           "(-platform NAME, -display NAME, -style NAME, -reverse, ...) are passed on\n"
           "to it.\n"
           "\n"
           "Exit status: 0 when the window was closed, 2 for a command line that\n"
           "cannot be used.\n";
}

std::string ViewerOptions::versionText() {
    // The left side must be a std::string, as + does not join two string literals.
    return std::string("pyxviewer ") + PYX_VIEWER_VERSION;
}
