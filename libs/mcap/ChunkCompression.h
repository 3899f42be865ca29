#ifndef VLO_CHUNK_COMPRESSION_H
#define VLO_CHUNK_COMPRESSION_H

#include <memory>
#include <string>

namespace vlo {

// How the records of an MCAP chunk are compressed, as the format names it:
// "" (stored as they are), "zstd" (a Zstandard frame) or "lz4" (an LZ4
// frame, not a raw block, as the format requires). Uses the system's libzstd
// and liblz4. Every frame is a standard one that any reader decompresses
// without knowing how it was tuned.
//
// Threads: an object is used by one thread at a time (it keeps the
// compressor's state between calls); separate objects may be used
// concurrently.
class ChunkCompression {
public:
    enum Method { None, Zstd, Lz4 };

    // What the records hold, which decides how zstd searches for repeats.
    // Text: numbers written out (JSON); repeats shorter than seven bytes are
    // coded as literals, which is both smaller and faster on noisy digits.
    // Binary: fixed-width fields (CDR, protobuf); short repeats such as the
    // upper bytes of floats are worth finding.
    enum Content { Binary, Text };

    explicit ChunkCompression(Method method = None);
    ~ChunkCompression();
    ChunkCompression(ChunkCompression&&) noexcept;
    ChunkCompression& operator=(ChunkCompression&&) noexcept;

    Method method() const { return method_; }
    // The name the chunk and its index carry: "", "zstd" or "lz4".
    const char* formatName() const;

    // Compresses in into out (replaced; for None a copy). False, with the
    // library's reason in *error, when the library failed (which takes a
    // broken library or no memory: any input compresses). The zstd context
    // is made by the first call and reused by the later ones.
    bool compress(const std::string& in, std::string& out, std::string* error,
                  Content content = Binary);

    // "none", "zstd" or "lz4" to the method; false for another word.
    static bool fromWord(const std::string& word, Method* method);

private:
    struct ZstdContext;
    bool compressZstd(const std::string& in, std::string& out, std::string* error, Content content);

    Method method_;
    std::unique_ptr<ZstdContext> zstd_;  // null until the first zstd chunk
};

}  // namespace vlo

#endif
