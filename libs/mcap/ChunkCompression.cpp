#include "mcap/ChunkCompression.h"

#include <lz4frame.h>
#include <zstd.h>

namespace vlo {

namespace {

// zstd's own default: a quarter of the speed of lz4, half its size on
// scans, and still far faster than a sensor delivers.
constexpr int kZstdLevel = 3;

bool compressZstd(const std::string& in, std::string& out, std::string* error) {
    out.resize(ZSTD_compressBound(in.size()));
    const std::size_t n = ZSTD_compress(&out[0], out.size(), in.data(), in.size(), kZstdLevel);
    if (ZSTD_isError(n)) {
        *error = std::string("zstd compression failed: ") + ZSTD_getErrorName(n);
        return false;
    }
    out.resize(n);
    return true;
}

bool compressLz4(const std::string& in, std::string& out, std::string* error) {
    LZ4F_preferences_t prefs{};
    // The frame says how large the records are: a reader can size its
    // buffer from the frame alone.
    prefs.frameInfo.contentSize = in.size();
    out.resize(LZ4F_compressFrameBound(in.size(), &prefs));
    const std::size_t n = LZ4F_compressFrame(&out[0], out.size(), in.data(), in.size(), &prefs);
    if (LZ4F_isError(n)) {
        *error = std::string("lz4 compression failed: ") + LZ4F_getErrorName(n);
        return false;
    }
    out.resize(n);
    return true;
}

}  // namespace

const char* ChunkCompression::formatName() const {
    switch (method_) {
        case Zstd:
            return "zstd";
        case Lz4:
            return "lz4";
        case None:
            break;
    }
    return "";
}

bool ChunkCompression::compress(const std::string& in, std::string& out, std::string* error) const {
    switch (method_) {
        case Zstd:
            return compressZstd(in, out, error);
        case Lz4:
            return compressLz4(in, out, error);
        case None:
            break;
    }
    out = in;
    return true;
}

bool ChunkCompression::fromWord(const std::string& word, Method* method) {
    if (word == "none") {
        *method = None;
    } else if (word == "zstd") {
        *method = Zstd;
    } else if (word == "lz4") {
        *method = Lz4;
    } else {
        return false;
    }
    return true;
}

}  // namespace vlo
