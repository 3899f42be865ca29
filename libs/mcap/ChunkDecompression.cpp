/*
 * Unpacks one chunk into a buffer whose size is fixed beforehand. decompress() sizes out and picks
 * the method by name; the zstd and lz4 helpers take the expected size from out.size() and fill it
 * in a streaming loop. Success needs a finished frame, a full buffer and fully used input;
 * anything else comes back as a failure status.
 */
#include "mcap/ChunkDecompression.h"

#include <lz4frame.h>
#include <zstd.h>

#include <cstring>

namespace vlo {

namespace {

McapStatus damaged(const std::string& what) {
    return McapStatus::failure(McapStatus::Damaged, what);
}

// A got above want only means "too much", as the true size is unknown: want 100 gives "more than
// 100" for 101, but "60 of its 100" for 60.
McapStatus sizeMismatch(const char* method, std::size_t got, std::size_t want) {
    return damaged(std::string(method) + " chunk unpacks to " +
                   (got > want ? "more than " + std::to_string(want)
                               : std::to_string(got) + " of its " + std::to_string(want)) +
                   " bytes");
}

McapStatus unpackZstd(const char* in, std::size_t in_size, std::string& out) {
    const std::size_t want = out.size();
    // One frame, its output bounded by the buffer: a frame that claims more
    // fails with dstSize_tooSmall instead of allocating.
    ZSTD_DCtx* ctx = ZSTD_createDCtx();
    if (ctx == nullptr) {
        return damaged("zstd: out of memory");
    }
    ZSTD_inBuffer input{in, in_size, 0};
    ZSTD_outBuffer output{&out[0], want, 0};
    std::size_t r = 0;
    // A result of 0 means the frame is complete. The loop also ends on an error, on used-up input
    // or on a full buffer, and the checks below tell these apart.
    do {
        r = ZSTD_decompressStream(ctx, &output, &input);
    } while (!ZSTD_isError(r) && r != 0 && input.pos < input.size && output.pos < output.size);
    ZSTD_freeDCtx(ctx);
    if (ZSTD_isError(r)) {
        return damaged(std::string("zstd chunk does not unpack: ") + ZSTD_getErrorName(r));
    }
    // Input left over after the frame is refused too. An unfinished frame with a full buffer is
    // reported as want + 1, which sizeMismatch() words as "more than".
    if (r != 0 || output.pos != want || input.pos != input.size) {
        return sizeMismatch("zstd", r != 0 && output.pos == want ? want + 1 : output.pos, want);
    }
    return McapStatus::success();
}

McapStatus unpackLz4(const char* in, std::size_t in_size, std::string& out) {
    const std::size_t want = out.size();
    LZ4F_dctx* ctx = nullptr;
    if (LZ4F_isError(LZ4F_createDecompressionContext(&ctx, LZ4F_VERSION))) {
        return damaged("lz4: out of memory");
    }
    std::size_t in_pos = 0;
    std::size_t out_pos = 0;
    // Starts nonzero so that the loop is entered; with empty input it stays so, and the chunk is
    // refused as unfinished.
    std::size_t r = 1;
    while (r != 0 && in_pos < in_size) {
        // Both counts go in as the bytes available and come back as the bytes consumed and
        // produced.
        std::size_t in_n = in_size - in_pos;
        std::size_t out_n = want - out_pos;
        r = LZ4F_decompress(ctx, want == 0 ? nullptr : &out[out_pos], &out_n, in + in_pos, &in_n,
                            nullptr);
        if (LZ4F_isError(r)) {
            break;
        }
        in_pos += in_n;
        out_pos += out_n;
        if (in_n == 0 && out_n == 0) {
            break;  // no progress: the output is full and the frame wants more room
        }
    }
    // Freed before the result is judged, so every return below leaves no context behind; r keeps
    // the error code.
    LZ4F_freeDecompressionContext(ctx);
    if (LZ4F_isError(r)) {
        return damaged(std::string("lz4 chunk does not unpack: ") + LZ4F_getErrorName(r));
    }
    if (r != 0 || out_pos != want || in_pos != in_size) {
        return sizeMismatch("lz4", r != 0 && out_pos == want ? want + 1 : out_pos, want);
    }
    return McapStatus::success();
}

}  // namespace

McapStatus ChunkDecompression::decompress(const std::string& compression, const char* in,
                                          std::size_t in_size, std::size_t size, std::string& out) {
    // This size is the helpers' output limit. After a failure out still has size bytes, which are
    // not a valid result.
    out.assign(size, '\0');
    if (compression.empty()) {
        if (in_size != size) {
            return sizeMismatch("stored", in_size, size);
        }
        if (size > 0) {
            std::memcpy(&out[0], in, size);
        }
        return McapStatus::success();
    }
    if (compression == "zstd") {
        return unpackZstd(in, in_size, out);
    }
    if (compression == "lz4") {
        return unpackLz4(in, in_size, out);
    }
    return McapStatus::failure(McapStatus::Unsupported,
                               "chunk compression \"" + compression + "\" is not supported");
}

}  // namespace vlo
