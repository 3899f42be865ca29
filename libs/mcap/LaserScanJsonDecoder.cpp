#include "mcap/LaserScanJsonDecoder.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

#include "rosmsg/LaserScanMapping.h"

namespace vlo {

namespace {

constexpr int kMaxDepth = 64;

// A recursive-descent reader of exactly the JSON this message needs; any
// other value is skipped with its nesting bounded.
class JsonReader {
public:
    JsonReader(const char* data, std::size_t size) : begin_(data), p_(data), end_(data + size) {}

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    bool fail(const std::string& what) {
        if (error_.empty()) {
            error_ = what + " at character " + std::to_string(offset());
        }
        return false;
    }
    std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }

    void space() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) {
            ++p_;
        }
    }
    bool peek(char c) {
        space();
        return p_ < end_ && *p_ == c;
    }
    bool expect(char c) {
        if (!peek(c)) {
            return fail(std::string("'") + c + "' expected");
        }
        ++p_;
        return true;
    }
    bool atEnd() {
        space();
        return p_ == end_;
    }

    // A string's text with its escapes resolved (\uXXXX kept as '?' unless ASCII).
    bool string(std::string& out) {
        out.clear();
        if (!expect('"')) {
            return false;
        }
        while (p_ < end_ && *p_ != '"') {
            char c = *p_++;
            if (c == '\\') {
                if (p_ >= end_) {
                    break;
                }
                const char e = *p_++;
                switch (e) {
                    case 'n':
                        c = '\n';
                        break;
                    case 't':
                        c = '\t';
                        break;
                    case 'r':
                        c = '\r';
                        break;
                    case 'b':
                        c = '\b';
                        break;
                    case 'f':
                        c = '\f';
                        break;
                    case 'u': {
                        if (end_ - p_ < 4) {
                            return fail("a \\u escape cut short");
                        }
                        unsigned v = 0;
                        const auto r = std::from_chars(p_, p_ + 4, v, 16);
                        if (r.ptr != p_ + 4) {
                            return fail("a bad \\u escape");
                        }
                        p_ += 4;
                        c = v < 0x80 ? static_cast<char>(v) : '?';
                        break;
                    }
                    default:
                        c = e;
                        break;
                }
            }
            out += c;
        }
        return expect('"');
    }

    // A number, or null (as NaN: how writers put a value that is none).
    bool number(double& out) {
        space();
        if (end_ - p_ >= 4 && std::string(p_, 4) == "null") {
            p_ += 4;
            out = NAN;
            return true;
        }
        const auto r = std::from_chars(p_, end_, out);
        if (r.ec == std::errc::result_out_of_range) {
            // Beyond a double: out of every range.
            out = INFINITY;
            const char* q = p_;
            while (q < end_ && (std::isdigit(static_cast<unsigned char>(*q)) || *q == '-' ||
                                *q == '+' || *q == '.' || *q == 'e' || *q == 'E')) {
                ++q;
            }
            p_ = q;
            return true;
        }
        if (r.ec != std::errc() || r.ptr == p_) {
            return fail("a number expected");
        }
        p_ = r.ptr;
        return true;
    }

    bool numbers(std::vector<double>& out) {
        out.clear();
        if (!expect('[')) {
            return false;
        }
        if (peek(']')) {
            ++p_;
            return true;
        }
        do {
            if (out.size() >= static_cast<std::size_t>(LaserScanMapping::MostRanges)) {
                return fail("more values than the limit");
            }
            double v = 0;
            if (!number(v)) {
                return false;
            }
            out.push_back(v);
        } while (comma());
        return expect(']');
    }

    bool comma() {
        if (peek(',')) {
            ++p_;
            return true;
        }
        return false;
    }

    // Calls member(key) for each member of an object; member reads the value.
    template <typename F>
    bool object(F member) {
        if (!expect('{')) {
            return false;
        }
        if (peek('}')) {
            ++p_;
            return true;
        }
        std::string key;
        do {
            if (!string(key) || !expect(':') || !member(key)) {
                return false;
            }
        } while (comma());
        return expect('}');
    }

    bool skip(int depth = 0) {
        if (depth > kMaxDepth) {
            return fail("nested too deeply");
        }
        space();
        if (p_ >= end_) {
            return fail("a value expected");
        }
        if (*p_ == '{') {
            return object([&](const std::string&) { return skip(depth + 1); });
        }
        if (*p_ == '[') {
            ++p_;
            if (peek(']')) {
                ++p_;
                return true;
            }
            do {
                if (!skip(depth + 1)) {
                    return false;
                }
            } while (comma());
            return expect(']');
        }
        if (*p_ == '"') {
            std::string s;
            return string(s);
        }
        for (const char* word : {"true", "false"}) {
            const std::size_t n = std::char_traits<char>::length(word);
            if (static_cast<std::size_t>(end_ - p_) >= n && std::string(p_, n) == word) {
                p_ += n;
                return true;
            }
        }
        double v = 0;
        return number(v);
    }

private:
    const char* begin_;
    const char* p_;
    const char* end_;
    std::string error_;
};

}  // namespace

bool LaserScanJsonDecoder::toMessage(double sec, double nsec, double start_angle, double end_angle,
                                     const std::vector<double>& ranges,
                                     const std::vector<double>& intensities, LaserScanMessage& out,
                                     std::string* error) {
    if (ranges.size() < 2) {
        *error = "a LaserScan of " + std::to_string(ranges.size()) +
                 " ranges: its angle increment is unknown";
        return false;
    }
    if (!intensities.empty() && intensities.size() != ranges.size()) {
        *error = std::to_string(intensities.size()) + " intensities for " +
                 std::to_string(ranges.size()) + " ranges";
        return false;
    }
    out = LaserScanMessage();
    if (std::isfinite(sec) && std::isfinite(nsec) && sec >= 0 && sec <= 2147483647.0 && nsec >= 0 &&
        nsec < 1e9) {
        out.stamp_sec = static_cast<std::int32_t>(sec);
        out.stamp_nanosec = static_cast<std::uint32_t>(nsec);
    }
    out.angle_min = static_cast<float>(start_angle);
    out.angle_max = static_cast<float>(end_angle);
    out.angle_increment =
        static_cast<float>((end_angle - start_angle) / static_cast<double>(ranges.size() - 1));
    out.range_min = 0;
    out.range_max = FoxgloveRangeMax;
    out.ranges.assign(ranges.begin(), ranges.end());
    out.intensities.assign(intensities.begin(), intensities.end());
    return true;
}

bool LaserScanJsonDecoder::decode(const char* data, std::size_t size, LaserScanMessage& out,
                                  std::string* error) {
    JsonReader json(data, size);
    double sec = 0;
    double nsec = 0;
    double start = NAN;
    double end = NAN;
    bool has_ranges = false;
    std::vector<double> ranges;
    std::vector<double> intensities;
    const bool ok = json.object([&](const std::string& key) {
        if (key == "timestamp") {
            return json.object([&](const std::string& k) {
                return k == "sec"    ? json.number(sec)
                       : k == "nsec" ? json.number(nsec)
                                     : json.skip();
            });
        }
        if (key == "start_angle") {
            return json.number(start);
        }
        if (key == "end_angle") {
            return json.number(end);
        }
        if (key == "ranges") {
            has_ranges = true;
            return json.numbers(ranges);
        }
        if (key == "intensities") {
            return json.numbers(intensities);
        }
        return json.skip();
    });
    if (!ok || !json.atEnd()) {
        *error =
            "not a LaserScan in JSON: " + (json.failed() ? json.error() : "text after the end");
        return false;
    }
    if (!has_ranges || !std::isfinite(start) || !std::isfinite(end)) {
        *error = "not a LaserScan in JSON: no ranges or angles";
        return false;
    }
    return toMessage(sec, nsec, start, end, ranges, intensities, out, error);
}

}  // namespace vlo
