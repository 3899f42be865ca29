/*
 * Walks a protobuf message field by field, gathers stamp, angles and arrays in locals and hands
 * them to LaserScanJsonDecoder::toMessage(). A field is a key followed by a value whose wire type
 * tells its extent, so an unwanted field must still be consumed before the next key can be read.
 * Nested messages and packed arrays are read through a second cursor confined to their bytes. A
 * failed read sets a flag that stays set, and the loops test it instead of each value.
 */
#include "mcap/LaserScanProtobufDecoder.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mcap/LaserScanJsonDecoder.h"
#include "rosmsg/LaserScanMapping.h"

namespace vlo {

namespace {

// The low three bits of a field's key, numbered as protobuf defines them.
enum WireType { Varint = 0, Fixed64 = 1, Bytes = 2, Fixed32 = 5 };

// Reads protobuf's wire format; a read past the end sets failed.
class Wire {
public:
    Wire(const char* data, std::size_t size) : p_(data), end_(data + size) {}
    bool failed() const { return failed_; }
    // False after a failure as well, so a loop on it ends even with bytes left.
    bool more() const { return !failed_ && p_ < end_; }

    // Seven bits a byte, lowest first, the high bit meaning that more follow: 0x96 0x01 is 22 + (1
    // << 7) = 150. A value that has not ended after ten bytes, or at the end of the data, fails
    // and gives 0.
    std::uint64_t varint() {
        std::uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (p_ >= end_) {
                break;
            }
            const auto b = static_cast<unsigned char>(*p_++);
            v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if ((b & 0x80) == 0) {
                return v;
            }
        }
        failed_ = true;
        return 0;
    }
    double fixed64() {
        if (end_ - p_ < 8) {
            failed_ = true;
            return 0;
        }
        // Put together byte by byte, lowest first, so the result does not depend on the host's
        // byte order or on alignment; memcpy then takes the bits as a double.
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) {
            bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(p_[i])) << (8 * i);
        }
        p_ += 8;
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // A length-delimited field's bytes.
    Wire bytes() {
        const std::uint64_t n = varint();
        // The length is compared as 64 bits before it is narrowed or added to the pointer. On
        // failure the flag is set on this cursor, not on the empty one returned, so the caller
        // must check the parent.
        if (failed_ || n > static_cast<std::uint64_t>(end_ - p_)) {
            failed_ = true;
            return Wire(p_, 0);
        }
        Wire w(p_, static_cast<std::size_t>(n));
        p_ += n;
        return w;
    }
    std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
    void skip(int wire_type) {
        switch (wire_type) {
            case Varint:
                varint();
                break;
            case Fixed64:
                advance(8);
                break;
            case Bytes:
                bytes();
                break;
            case Fixed32:
                advance(4);
                break;
            default:
                failed_ = true;  // groups, or no wire type at all
        }
    }

private:
    void advance(std::size_t n) {
        // Compares with the bytes left, so no pointer beyond the end is ever formed.
        if (left() < n) {
            failed_ = true;
            return;
        }
        p_ += n;
    }
    const char* p_;
    const char* end_;
    bool failed_ = false;
};

// A repeated double, packed or one element.
bool repeatedDouble(Wire& w, int wire_type, std::vector<double>& out) {
    // Both forms append, so an array may be split over several fields.
    if (wire_type == Fixed64) {
        out.push_back(w.fixed64());
    } else if (wire_type == Bytes) {
        Wire packed = w.bytes();
        // With a multiple of 8 the reads below come out even. A failed bytes() gives 0 bytes,
        // passes here and is caught by w.failed() at the end.
        if (packed.left() % 8 != 0) {
            return false;
        }
        while (packed.more()) {
            out.push_back(packed.fixed64());
        }
    } else {
        return false;
    }
    // The limit is tested after appending; until then the growth is bounded by the size of the
    // message.
    return !w.failed() && out.size() <= static_cast<std::size_t>(LaserScanMapping::MostRanges);
}

}  // namespace

bool LaserScanProtobufDecoder::decode(const char* data, std::size_t size, LaserScanMessage& out,
                                      std::string* error) {
    Wire w(data, size);
    std::int64_t seconds = 0;
    std::int64_t nanos = 0;
    double start = NAN;
    double end = NAN;
    std::vector<double> ranges;
    std::vector<double> intensities;
    bool ok = true;
    while (ok && w.more()) {
        const std::uint64_t key = w.varint();
        // Key 0x21 is 33: field 33 >> 3 = 4, type 33 & 7 = 1, a start angle as fixed64.
        const auto field = key >> 3;
        const int type = static_cast<int>(key & 7);
        if (field == 1 && type == Bytes) {
            Wire t = w.bytes();
            while (t.more()) {
                const std::uint64_t k = t.varint();
                if ((k >> 3) == 1 && (k & 7) == Varint) {
                    // A negative number travels as its 64-bit two's complement, which the cast
                    // restores; toMessage() then ignores such a stamp.
                    seconds = static_cast<std::int64_t>(t.varint());
                } else if ((k >> 3) == 2 && (k & 7) == Varint) {
                    nanos = static_cast<std::int64_t>(t.varint());
                } else {
                    t.skip(static_cast<int>(k & 7));
                }
            }
            // t has a failure flag of its own, which w does not see.
            ok = !t.failed();
        } else if ((field == 4 || field == 5) && type == Fixed64) {
            (field == 4 ? start : end) = w.fixed64();
        } else if (field == 6 || field == 7) {
            ok = repeatedDouble(w, type, field == 6 ? ranges : intensities);
        } else if (field == 0) {
            // Protobuf has no field 0; a key that could not be read also comes back as 0.
            ok = false;
        } else {
            w.skip(type);
        }
        ok = ok && !w.failed();
    }
    if (!ok) {
        *error = "not a LaserScan in protobuf: a field does not parse";
        return false;
    }
    if (!std::isfinite(start) || !std::isfinite(end)) {
        *error = "a LaserScan in protobuf without its angles";
        return false;
    }
    return LaserScanJsonDecoder::toMessage(static_cast<double>(seconds), static_cast<double>(nanos),
                                           start, end, ranges, intensities, out, error);
}

}  // namespace vlo
