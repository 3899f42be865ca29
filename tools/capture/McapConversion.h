#ifndef PYX_MCAP_CONVERSION_H
#define PYX_MCAP_CONVERSION_H

namespace pyxcapture {

struct CaptureOptions;

// pyx-capture --from FILE for an MCAP file: its scans (of --topic, or of
// its only scan channel; of every channel in time order with --topic all
// and where the file carries the transforms that place its sensors on one
// robot), from --start to --end, to the outputs of the command line, as
// fast as they are read and written. Several channels go to the outputs
// as a capture of several sensors puts them: each sensor named by its
// frame (pyx_1, ...) on its text lines, on its own topic in an MCAP file
// with its pose from the file.
//
// What of the file is whole is written; what was refused (a cut, a damaged
// chunk, scans that do not decode) is said once on standard error. Returns
// the exit status: 0, 1 when nothing could be read or an output failed, 2
// for a --topic the file does not have or a choice of channel left open.
int convertMcap(const CaptureOptions& opt);

// The path names an MCAP file (by its magic) rather than a recording folder.
bool isMcapFile(const char* path);

}  // namespace pyxcapture

#endif
