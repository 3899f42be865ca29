#ifndef PYX_CAPTURE_OPTIONS_H
#define PYX_CAPTURE_OPTIONS_H

#include <string>

namespace pyxcapture {

// The command line of pyx-capture. Values are checked for their form here
// (numbers, FIRST-LAST, known words); whether they fit the sensor's request
// fields is the controller's check.
struct CaptureOptions {
    enum Mode { Single, Auto, Intensity };
    enum Format { Csv, JsonLines };

    long baud = 115200;
    Mode mode = Auto;
    bool has_range = false;  // else the sensor's own first and last step
    int first = 0;
    int last = 0;
    int cluster = 1;
    int skips = 0;
    long scans = 0;  // 0 = until interrupted
    Format format = Csv;
    bool info = false;
    bool help = false;
    std::string device;

    // Fills the options from argv. False on a bad command line, with a
    // message naming the option in *error.
    bool parse(int argc, char** argv, std::string* error);

    static const char* usage();
};

}  // namespace pyxcapture

#endif
