#ifndef PYX_TESTS_MCAP_CHECK_H
#define PYX_TESTS_MCAP_CHECK_H

#include <cstdint>
#include <string>
#include <vector>

namespace pyxtest {

// One message as the official reader gives it, and as the check compares it.
struct McapMessage {
    std::uint32_t sequence = 0;
    std::uint64_t log_time = 0;      // [ns since the Unix epoch]
    std::uint64_t publish_time = 0;  // [ns since the Unix epoch]
    std::string data;
};

// The channel a checked file holds, and the diagnostics channel besides.
struct McapChannel {
    std::string topic;
    std::string schema_name;
    std::int64_t max_chunk_ns = 1;  // the longest a chunk may span [ns]; <= 0 reads as 1
    bool laser_scan = false;        // every message must be a foxglove.LaserScan
    std::string compression;        // every chunk's: "", "zstd" or "lz4"
    // The topic of a channel of pyx.LinkStats objects the file holds as
    // well ("/diagnostics"); empty: none, the one channel only.
    std::string diagnostics;
};

// The whole check of a finished file by the official reader
// (tests/interop/check-mcap.js): every record, the CRCs, the indexes, the
// chunks' spans, the file cut at several offsets, and the messages of the
// channel exactly those given; for laser_scan, the schema as published; the
// diagnostics' objects against their schema, their counters never going
// back. The expectation is written next to the file
// (file + ".expected.json"). Returns "" when the check passed, else why not:
// the reader's exit status and output, or why it did not run.
std::string checkMcapFile(const std::string& file, const McapChannel& channel,
                          const std::vector<McapMessage>& messages, int deadline_ms = 60000);

}  // namespace pyxtest

#endif
