// The command line: how it is read, and what the program does with --help,
// --version and an argument it refuses (before any window, without a
// display).
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <string>
#include <vector>

#include "ViewerOptions.h"

namespace {

// Checks the command line at two levels: ViewerOptions::parse() called in process on tables of
// arguments, and the built program run as a child process for its exit code and both output
// streams. The helper puts the program's name in front, as main() would receive it, and passes an
// argv that ends in a null pointer argc does not count. The argv points into the helper's own
// strings, so it is valid only during the call.
ViewerOptions parse(std::vector<std::string> args) {
    // Inserted before the pointers are taken, since the insertion moves the strings.
    args.insert(args.begin(), "pyxviewer");
    std::vector<const char*> argv;
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    argv.push_back(nullptr);
    return ViewerOptions::parse(static_cast<int>(args.size()), argv.data());
}

// One command line and the options it must give; the loop below compares each field, and also that
// error() is empty exactly when unknown is.
struct ParseCase {
    std::vector<std::string> args;
    bool intensity;
    vlo::MonitorMode mode;
    std::string port;
    // An option that lacks its value is reported here too: a lone "--port" gives "--port".
    std::string unknown;  // empty: nothing refused
    std::vector<std::string> toolkit;
};

// In {"-i", "x-i", "--i"} the refused argument is "--i": "x-i" has no leading dash, so it counts
// as the one FILE.
TEST(ViewerOptions, ReadsEachArgumentOnce) {
    const std::vector<ParseCase> cases = {
        {{}, false, vlo::NormalMode, "", "", {}},
        {{"-i"}, true, vlo::NormalMode, "", "", {}},
        {{"--port", "/dev/pts/7", "-i"}, true, vlo::NormalMode, "/dev/pts/7", "", {}},
        {{"--port=/dev/ttyACM0"}, false, vlo::NormalMode, "/dev/ttyACM0", "", {}},
        // The first monitor option counts; the later ones are taken.
        {{"-p", "-r"}, false, vlo::PlayMode, "", "", {}},
        {{"--record", "-s"}, false, vlo::RecordMode, "", "", {}},
        {{"--simulation"}, false, vlo::SimulationMode, "", "", {}},
        // Look-alikes are no options of ours: refused, the first one named.
        {{"-ix"}, false, vlo::NormalMode, "", "-ix", {}},
        {{"-i", "x-i", "--i"}, true, vlo::NormalMode, "", "--i", {}},
        {{"-I"}, false, vlo::NormalMode, "", "-I", {}},
        {{"--rec"}, false, vlo::NormalMode, "", "--rec", {}},
        {{"--port"}, false, vlo::NormalMode, "", "--port", {}},
        // The toolkit's own options go to the toolkit, with their values.
        {{"-platform", "offscreen", "-reverse", "-style=fusion", "-i"},
         true,
         vlo::NormalMode,
         "",
         "",
         {"-platform", "offscreen", "-reverse", "-style=fusion"}},
        {{"-display"}, false, vlo::NormalMode, "", "-display", {}},
    };
    for (const ParseCase& c : cases) {
        const ViewerOptions o = parse(c.args);
        const std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(o.intensity, c.intensity) << what;
        EXPECT_EQ(o.monitor_mode, c.mode) << what;
        EXPECT_EQ(o.port, c.port) << what;
        EXPECT_EQ(o.unknown, c.unknown) << what;
        EXPECT_EQ(o.toolkit_arguments, c.toolkit) << what;
        EXPECT_EQ(o.error().empty(), c.unknown.empty()) << what;
    }
    EXPECT_TRUE(parse({"--port", "/dev/pts/7", "--connect"}).connect);
    EXPECT_FALSE(parse({"--port", "/dev/pts/7"}).connect);
    // --connect takes no value, so the whole argument is refused, "=yes" included.
    EXPECT_EQ(parse({"--connect=yes"}).unknown, "--connect=yes");
    // Only the first monitor option is passed on, after the program's name; -i is no monitor
    // option, so it leaves just the name.
    EXPECT_EQ(parse({"-r", "-p"}).monitorArguments(),
              (std::vector<std::string>{"pyxviewer", "-r"}));
    EXPECT_EQ(parse({"-i"}).monitorArguments(), std::vector<std::string>{"pyxviewer"});
    EXPECT_EQ(parse({"--bogus"}).error(), "pyxviewer: unknown option \"--bogus\" (see --help)");
    EXPECT_EQ(parse({"--port"}).error(), "pyxviewer: option \"--port\" needs a value (see --help)");
    // Further sensors in order, and their poses by name.
    const ViewerOptions several = parse({"--sensor", "/dev/pts/8", "--sensor=/dev/pts/9", "--pose",
                                         "pyx_2=200,-150,90", "--pose=pyx_1=0,0,-45"});
    EXPECT_EQ(several.sensors, (std::vector<std::string>{"/dev/pts/8", "/dev/pts/9"}));
    ASSERT_EQ(several.poses.size(), 2u);
    // Poses keep the order of the command line; "pyx_2=200,-150,90" reads as name, x, y and yaw.
    EXPECT_EQ(several.poses[0].name, "pyx_2");
    EXPECT_EQ(several.poses[0].x_mm, 200);
    EXPECT_EQ(several.poses[0].y_mm, -150);
    EXPECT_EQ(several.poses[0].yaw_deg, 90);
    EXPECT_EQ(several.poses[1].yaw_deg, -45);
    EXPECT_EQ(several.error(), "");
    // In turn: a number short, no name, no "=", and a yaw that is not a number.
    for (const char* bad : {"pyx_2=1,2", "=1,2,3", "pyx_2", "pyx_2=1,2,abc"}) {
        const std::string error = parse({"--pose", bad}).error();
        // rfind() with position 0 matches only at the start, so this is a starts-with test and the
        // reason after the colon stays free.
        EXPECT_EQ(error.rfind(std::string("pyxviewer: --pose ") + bad + ": ", 0), 0u) << error;
    }
    EXPECT_EQ(parse({"--sensor"}).error(),
              "pyxviewer: option \"--sensor\" needs a value (see --help)");
    // One FILE to open; a second is refused.
    EXPECT_EQ(parse({"run.mcap"}).file, "run.mcap");
    EXPECT_EQ(parse({"run.mcap"}).error(), "");
    EXPECT_EQ(parse({"run.mcap", "stray"}).error(),
              "pyxviewer: unexpected argument \"stray\" (see --help)");
}

struct ProgramCase {
    QStringList args;
    int exit_code;
    QString out;  // the start of standard output
    QString err;  // all of standard error
};

// The real program, without a display: none of these needs one.
TEST(ViewerProgram, HelpVersionAndARefusedArgumentNeedNoWindow) {
    // A refused argument wins over a later --help: "--bogus --help" exits with 2 and prints no
    // usage.
    const std::vector<ProgramCase> cases = {
        {{"--help"}, 0, "Usage: pyxviewer [OPTION]... [FILE]\n", ""},
        {{"-i", "--help"}, 0, "Usage: pyxviewer [OPTION]... [FILE]\n", ""},
        {{"--version"}, 0, "pyxviewer " PYX_PROJECT_VERSION "\n", ""},
        {{"--bogus", "--help"}, 2, "", "pyxviewer: unknown option \"--bogus\" (see --help)\n"},
        {{"-p", "run.mcap", "x-i"}, 2, "", "pyxviewer: unexpected argument \"x-i\" (see --help)\n"},
    };
    for (const ProgramCase& c : cases) {
        QProcess viewer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without these two the child is not told of an X11 or Wayland display, even when the test
        // runs on a desktop.
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        viewer.setProcessEnvironment(env);
        viewer.start(QStringLiteral(PYX_VIEWER_PROGRAM), c.args);
        ASSERT_TRUE(viewer.waitForFinished(10000)) << c.args.join(' ').toStdString();
        const QString out = QString::fromUtf8(viewer.readAllStandardOutput());
        const QString err = QString::fromUtf8(viewer.readAllStandardError());
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit) << what;
        EXPECT_EQ(viewer.exitCode(), c.exit_code) << what << "\n" << err.toStdString();
        // Every string starts with an empty one, so startsWith() would pass on any output;
        // expected silence needs its own comparison.
        if (c.out.isEmpty()) {
            EXPECT_EQ(out, "") << what;
        } else {
            EXPECT_TRUE(out.startsWith(c.out)) << what << "\n" << out.toStdString();
        }
        EXPECT_EQ(err, c.err) << what;
    }
}

}  // namespace
