#ifndef PYX_CAPTURE_OPTIONS_H
#define PYX_CAPTURE_OPTIONS_H

#include <string>
#include <utility>
#include <vector>

#include "coordinates/SensorPose.h"
#include "mcap/ChunkCompression.h"

namespace pyxcapture {

// The command line of pyx-capture, split by Qt's QCommandLineParser (the
// help text and the messages are the program's own). Values are checked for
// their form here
// (numbers, FIRST-LAST, known words); whether they fit the sensor's request
// fields is the controller's check.
struct CaptureOptions {
    enum Mode { Single, Auto, Intensity };
    enum Format { Csv, JsonLines, Mcap };

    long baud = 115200;
    Mode mode = Auto;
    bool has_range = false;  // else the sensor's own first and last step
    int first = 0;
    int last = 0;
    int cluster = 1;
    int skips = 0;
    long scans = 0;  // 0 = until interrupted (or the end of the recording)
    Format format = Csv;
    bool info = false;
    bool help = false;
    // After a loss of the sensor, keep trying DEVICE every second and resume.
    bool reconnect = false;
    bool version = false;
    // No progress line on a terminal.
    bool quiet = false;
    std::string device;  // the first of devices
    // Every DEVICE in the order given. With several, sensor k (from 1) is
    // "pyx_k": its scans go to /pyx_k/scan in the frame pyx_k.
    std::vector<std::string> devices;
    // --pose NAME=X,Y,YAW: where sensor NAME sits on the robot; a sensor
    // without one sits at the robot's origin.
    std::vector<std::pair<std::string, vlo::SensorPose>> poses;

    // Where the scans in `format` go: empty or "-" for standard output
    // (MCAP: "-" only, as it is binary).
    std::string output;
    // How an MCAP file's chunks are compressed.
    vlo::ChunkCompression::Method compression = vlo::ChunkCompression::Zstd;
    // Nothing goes to standard output: --serve without --format or --output.
    bool serve_only = false;
    // The Foxglove WebSocket server: port 0 picks a free one.
    bool serve = false;
    int serve_port = 8765;
    std::string listen = "127.0.0.1";
    // The recording folder or MCAP file to convert instead of a sensor
    // (--from, --from-recording); empty for none.
    std::string recording;
    // The part of it to convert [s from its first scan]; end < 0: to its end.
    double start_s = 0;
    double end_s = -1;
    // The channel of an MCAP file to convert; empty: its only scan channel.
    std::string topic;
    // --mcap-profile: the messages of an MCAP file.
    enum McapProfile { FoxgloveProfile, Ros2Profile };
    McapProfile mcap_profile = FoxgloveProfile;
    // --ros2 [TOPIC]: publish on a ROS 2 topic over DDS.
    bool ros2 = false;
    std::string ros2_topic = "/scan";
    bool ros2_reliable = false;
    std::string frame_id = "laser";  // header.frame_id of the ROS 2 messages
    // --stats FILE: the link's counters as JSON lines; "-" for standard
    // error; empty for none.
    std::string stats;

    // Fills the options from argv. False on a bad command line, with a
    // message naming the option in *error.
    bool parse(int argc, char** argv, std::string* error);

    static const char* usage();
    // "pyx-capture 0.1.0": the project's version.
    static const char* versionText();
    // The name of sensor index (0, 1, ...): "pyx_1", ...
    static std::string sensorName(std::size_t index);
    // The pose of sensor index: its --pose, else the robot's origin.
    vlo::SensorPose poseOf(std::size_t index) const;
    // Whether output names standard output.
    bool toStandardOutput() const { return output.empty() || output == "-"; }

private:
    // The value of option name (--serve's port included).
    bool takeValue(const std::string& name, const std::string& value, std::string* error);
    // The value of option name: numbers, then words and names.
    bool parseValue(const std::string& name, const char* value, std::string* error);
    bool parseWord(const std::string& name, const char* value, std::string* error);
    bool parseSeconds(const std::string& name, const char* value, std::string* error);
    // The options that do not go together; given: every option named.
    bool checkCombination(const std::vector<std::string>& given, std::string* error);
    // The rules of several DEVICEs and their --pose.
    bool checkSeveral(const std::vector<std::string>& given, std::string* error);
};

}  // namespace pyxcapture

#endif
