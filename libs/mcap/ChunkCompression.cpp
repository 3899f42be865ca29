#include "mcap/ChunkCompression.h"

#include <lz4frame.h>
#include <zstd.h>

namespace vlo {

namespace {

// zstd's parameters per content, measured on scans of 1081 steps with
// intensities in one-second chunks (bench/mcap-wire and the sweep behind
// it). Against zstd's default level 3, text is 12 % smaller at 1.4 times
// the speed, binary 2 % smaller at 1.3 times the speed.
struct ZstdTuning {
    int level;
    int min_match;  // shortest repeat the search takes [bytes]
    int hash_log;   // log2 of the long-repeat table's entries
    int chain_log;  // log2 of the short-repeat table's entries
};
// A digit string repeats only in its leading digits; literals coded by
// Huffman beat the short matches that the default level finds in them.
constexpr ZstdTuning kTextTuning{3, 7, 16, 6};
// Floats share their sign, exponent and upper mantissa bytes: four-byte
// repeats pay.
constexpr ZstdTuning kBinaryTuning{2, 4, 17, 16};

bool zstdFailed(std::size_t code, std::string* error) {
    if (!ZSTD_isError(code)) {
        return false;
    }
    *error = std::string("zstd compression failed: ") + ZSTD_getErrorName(code);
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

// A context kept from chunk to chunk: its tables are allocated once, not
// for every chunk.
struct ChunkCompression::ZstdContext {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ~ZstdContext() { ZSTD_freeCCtx(cctx); }
};

ChunkCompression::ChunkCompression(Method method) : method_(method) {}
ChunkCompression::~ChunkCompression() = default;
ChunkCompression::ChunkCompression(ChunkCompression&&) noexcept = default;
ChunkCompression& ChunkCompression::operator=(ChunkCompression&&) noexcept = default;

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

bool ChunkCompression::compressZstd(const std::string& in, std::string& out, std::string* error,
                                    Content content) {
    if (!zstd_) {
        zstd_ = std::make_unique<ZstdContext>();
    }
    ZSTD_CCtx* cctx = zstd_->cctx;
    if (cctx == nullptr) {
        *error = "zstd compression failed: no memory for its context";
        return false;
    }
    const ZstdTuning& t = content == Text ? kTextTuning : kBinaryTuning;
    // The level first: it sets every parameter, the ones below override it.
    if (zstdFailed(ZSTD_CCtx_reset(cctx, ZSTD_reset_session_and_parameters), error) ||
        zstdFailed(ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, t.level), error) ||
        zstdFailed(ZSTD_CCtx_setParameter(cctx, ZSTD_c_minMatch, t.min_match), error) ||
        zstdFailed(ZSTD_CCtx_setParameter(cctx, ZSTD_c_hashLog, t.hash_log), error) ||
        zstdFailed(ZSTD_CCtx_setParameter(cctx, ZSTD_c_chainLog, t.chain_log), error)) {
        return false;
    }
    out.resize(ZSTD_compressBound(in.size()));
    const std::size_t n = ZSTD_compress2(cctx, &out[0], out.size(), in.data(), in.size());
    if (zstdFailed(n, error)) {
        return false;
    }
    out.resize(n);
    return true;
}

bool ChunkCompression::compress(const std::string& in, std::string& out, std::string* error,
                                Content content) {
    switch (method_) {
        case Zstd:
            return compressZstd(in, out, error, content);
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
