#ifndef PYX_MCAP_CONVERSION_H
#define PYX_MCAP_CONVERSION_H

namespace pyxcapture {

struct CaptureOptions;

// pyx-capture --from FILE for an MCAP file: its scans (of --topic, or of
// its only scan channel; of every channel in time order with --topic all
// and where the file carries the transforms that place its sensors on one
// robot), from --start to --end, to the outputs of the command line, as
// fast as they are read and written. Several channels go to the text
// outputs only, each line naming its channel.
//
// What of the file is whole is written; what was refused (a cut, a damaged
// chunk, scans that do not decode) is said once on standard error. Returns
// the exit status: 0, 1 when nothing could be read or an output failed, 2
// for a --topic the file does not have, a choice of channel left open, or
// several channels to an MCAP file or a server.
int convertMcap(const CaptureOptions& opt);

// The path names an MCAP file (by its magic) rather than a recording folder.
bool isMcapFile(const char* path);

}  // namespace pyxcapture

#endif
