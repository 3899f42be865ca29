#ifndef VLO_MCAP_STATUS_H
#define VLO_MCAP_STATUS_H

#include <string>
#include <utility>

namespace vlo {

// The result of reading an MCAP file: a reason code for callers that act
// differently on each, and the text for the user.
struct McapStatus {
    enum Code {
        Ok,
        ReadFailed,   // the system could not read the file: what has errno's text
        NotMcap,      // no MCAP magic or header at the start
        Truncated,    // the file ends inside a record (cut off)
        Damaged,      // a record contradicts itself or the format
        TooLarge,     // a record or chunk is larger than the reader's limits
        Unsupported,  // a chunk compression this reader does not know
        CrcMismatch,  // a checksum does not match its bytes
    };
    Code code = Ok;
    std::string what;  // empty with Ok

    bool ok() const { return code == Ok; }
    static McapStatus success() { return {}; }
    static McapStatus failure(Code code, std::string what) { return {code, std::move(what)}; }
};

}  // namespace vlo

#endif
