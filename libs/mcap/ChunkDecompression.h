#ifndef VLO_CHUNK_DECOMPRESSION_H
#define VLO_CHUNK_DECOMPRESSION_H

#include <cstddef>
#include <string>

#include "mcap/McapStatus.h"

namespace vlo {

// Unpacks the records of an MCAP chunk as the format names its compression:
// "" (stored), "zstd" (a Zstandard frame) or "lz4" (an LZ4 frame), with the
// system's libzstd and liblz4.
//
// The caller says how large the result must be (the chunk's uncompressed
// size, which the caller has checked against its limits): out is sized to
// it once and never grows, so a hostile frame cannot make the reader take
// more memory than that. A frame that yields more or fewer bytes is Damaged.
//
// Threads: no state; any thread.
class ChunkDecompression {
public:
    // Replaces out by the size bytes that in (in_size bytes; may be null only
    // when in_size is 0) unpacks to. Unsupported for another compression name.
    static McapStatus decompress(const std::string& compression, const char* in,
                                 std::size_t in_size, std::size_t size, std::string& out);
};

}  // namespace vlo

#endif
