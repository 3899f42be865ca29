#ifndef VLO_CHUNK_COMPRESSION_H
#define VLO_CHUNK_COMPRESSION_H

#include <string>

namespace vlo {

// How the records of an MCAP chunk are compressed, as the format names it:
// "" (stored as they are), "zstd" (a Zstandard frame) or "lz4" (an LZ4
// frame, not a raw block, as the format requires). Uses the system's libzstd
// and liblz4.
class ChunkCompression {
public:
    enum Method { None, Zstd, Lz4 };

    explicit ChunkCompression(Method method = None) : method_(method) {}

    Method method() const { return method_; }
    // The name the chunk and its index carry: "", "zstd" or "lz4".
    const char* formatName() const;

    // Compresses in into out (replaced; for None a copy). False, with the
    // library's reason in *error, when the library failed (which takes a
    // broken library or no memory: any input compresses).
    bool compress(const std::string& in, std::string& out, std::string* error) const;

    // "none", "zstd" or "lz4" to the method; false for another word.
    static bool fromWord(const std::string& word, Method* method);

private:
    Method method_;
};

}  // namespace vlo

#endif
