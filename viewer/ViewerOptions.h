#ifndef PYX_VIEWER_VIEWER_OPTIONS_H
#define PYX_VIEWER_VIEWER_OPTIONS_H

#include <string>
#include <vector>

#include "monitor/MonitorMode.h"

// The viewer's command line, read once by parse() into one value that main()
// and the window go by.
//
//   -i                     capture with intensity; only the exact argument
//                          counts ("-ix", "x-i", "--i", "-I" do not)
//   --port DEVICE          list DEVICE first in the connection bar (also
//   --port=DEVICE          "--port=DEVICE"); the last one given wins
//   --connect              connect to the first listed device at start, as a
//                          click on Connect does (ignored in play mode,
//                          which connects by itself)
//   --sensor DEVICE        a further sensor, added at start as File > Add
//   --sensor=DEVICE        sensor... adds it (pyx_2, pyx_3, ... in the order
//                          given); not in play mode
//   --pose NAME=X,Y,YAW    the pose of sensor NAME (pyx_1, pyx_2, ...) in the
//                          robot's frame [mm, mm, degrees], as a pose set in
//                          the dialog; a later one for the same name wins
//   -r / --record          the monitor mode: the first of these six that
//   -p / --play            equals a whole argument wins, later ones are
//   -s / --simulation      taken but change nothing
//   --help, --version
//   FILE                   an MCAP file or a recording folder to open at
//                          start; one at most
//
// The GUI toolkit's own options (-platform NAME, -display NAME, -style NAME,
// -reverse, ...) are kept, in order, for the toolkit. Any other argument is
// refused: the first one is kept in unknown (see error()).
class ViewerOptions {
public:
    // argv: argc entries, argv[0] (the program name) is not looked at; null
    // entries are skipped. Pure: nothing global is changed (the process's
    // monitor mode is set later, by the sensor, from monitorArguments()).
    static ViewerOptions parse(int argc, const char* const* argv);

    std::string program = "pyxviewer";  // argv[0], when given
    std::string port;                   // empty: none
    bool intensity = false;
    bool connect = false;              // --connect
    std::vector<std::string> sensors;  // --sensor, in order
    struct NamedPose {
        std::string name;
        double x_mm;
        double y_mm;
        double yaw_deg;
    };
    std::vector<NamedPose> poses;  // --pose, in order
    vlo::MonitorMode monitor_mode = vlo::NormalMode;
    std::string monitor_option;  // the option that chose the mode, as written; empty: none
    std::string file;            // FILE; empty: none
    bool help = false;
    bool version = false;
    // The first argument that is neither ours nor the toolkit's, or an
    // option whose value is missing; empty: none.
    std::string unknown;
    bool missing_value = false;  // unknown names an option without its value
    // Why the value of an option cannot be used ("--pose pyx_2=1,2: expected
    // X,Y,YAW in mm, mm, degrees: 1,2"); empty: none. Refuses the line as
    // unknown does.
    std::string invalid;
    // The toolkit's options, with their values, in order.
    std::vector<std::string> toolkit_arguments;

    // In play mode, the options with intensity as the recording in the
    // current folder was made (RecordedScanKind of its "mConnection_0.log"),
    // whatever -i says, so that the replay makes the calls the recording
    // made; note then says what was changed and why, as one line without its
    // end (empty: nothing changed). Other modes, and a recording that does
    // not tell, keep the options as they are. Reads the start of the log.
    ViewerOptions asRecorded(std::string* note) const;

    // What the sensor is built from: the program name and the monitor option
    // alone.
    std::vector<std::string> monitorArguments() const;

    // The one line main() prints for a refused command line, without the
    // line end: "pyxviewer: unknown option "--bogus" (see --help)". Empty
    // when nothing was refused.
    std::string error() const;
    // The text of --help, ending with a line end.
    static std::string helpText();
    // "pyxviewer VERSION", VERSION the project's, without the line end.
    static std::string versionText();
};

#endif
