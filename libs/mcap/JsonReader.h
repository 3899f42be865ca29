/*
 * Parses JSON in place with one cursor that moves forward over a borrowed buffer. Each read
 * consumes its value and returns true, or returns false through fail(), which keeps the first
 * reason and its offset. object() drives a callback per member, and skip() calls itself through
 * object() and its own array loop to pass over nested values. The cursor is not put back after a
 * failure, so a caller must stop at the first false.
 */
#ifndef VLO_JSON_READER_H
#define VLO_JSON_READER_H

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "rosmsg/LaserScanMapping.h"

namespace vlo {

// A recursive-descent reader of the little JSON the file's messages need
// (strings, numbers, arrays of numbers, objects): the caller reads the
// members it knows and skips the rest, with their nesting bounded. Every
// read is checked against the end; the first failure is kept with where it
// happened.
//
// Threads: a value over the caller's bytes; one thread.
class JsonReader {
public:
    // Bounds the recursion of skip(), and so the call stack: depths 0 to 64 are accepted, 65
    // fails.
    static constexpr int kMaxDepth = 64;

    // Only pointers are kept: the buffer must outlive the reader. It needs no terminating zero,
    // since reads are bounded by end_.
    JsonReader(const char* data, std::size_t size) : begin_(data), p_(data), end_(data + size) {}

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    // Returns false so that a caller can write "return fail(...)". A later failure met while
    // unwinding does not replace the first, which names the real place. The text is never empty,
    // which failed() relies on.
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
    // Moves past white space but not past c; false at the end of the data too.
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
        // Ends at the closing quote or at the end of the data; expect() after the loop tells the
        // two apart.
        while (p_ < end_ && *p_ != '"') {
            char c = *p_++;
            if (c == '\\') {
                // A backslash as the last byte: this break leaves the while loop, and expect()
                // then reports the missing quote.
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
                    // Quote, backslash and slash stand for themselves; an unknown escape is taken
                    // the same way, \q as q.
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
        // Success does not mean a finite value: null gives NaN, and from_chars itself accepts
        // spellings of infinity and NaN. Callers that need a finite number must test for it.
        if (end_ - p_ >= 4 && std::string(p_, 4) == "null") {
            p_ += 4;
            out = NAN;
            return true;
        }
        const auto r = std::from_chars(p_, end_, out);
        if (r.ec == std::errc::result_out_of_range) {
            // Beyond a double: out of every range.
            out = INFINITY;
            // Steps over the characters of the number, so that the cursor stands at what follows:
            // "1e999,5" leaves it at the comma.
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

    // Reads an array into out, nulls as NaN. On failure out keeps the values read so far.
    bool numbers(std::vector<double>& out) {
        out.clear();
        if (!expect('[')) {
            return false;
        }
        // The loop below begins with a value, so an empty array has to be taken here.
        if (peek(']')) {
            ++p_;
            return true;
        }
        do {
            // Tested before each value is read, so out never grows beyond the limit however long
            // the text is.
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

    // Consumes a comma if one is next. False is no failure but the end of a list, which the caller
    // confirms with its closing bracket; after "[1," the next number() fails on a bracket.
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
        // member must consume exactly one value and return false only after a failure, since
        // parsing goes on from where it leaves the cursor. A repeated key calls it again, so for a
        // plain value the last one wins.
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

    // A time stamp, {"sec":S,"nsec":N} (other members skipped), into sec
    // and nsec as given.
    bool stamp(double& sec, double& nsec) {
        // A member that is absent leaves its variable untouched, so the caller sets the defaults
        // first.
        return object([&](const std::string& k) {
            return k == "sec" ? number(sec) : k == "nsec" ? number(nsec) : skip();
        });
    }

    // The depth travels as an argument: each value inside an object or array is skipped at depth +
    // 1, also through the lambda given to object().
    bool skip(int depth = 0) {
        if (depth > kMaxDepth) {
            return fail("nested too deeply");
        }
        space();
        // Needed before the tests below, which read *p_.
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
            // Parsed like any string, because an escaped quote must not end it; the text is
            // dropped.
            std::string s;
            return string(s);
        }
        for (const char* word : {"true", "false"}) {
            const std::size_t n = std::char_traits<char>::length(word);
            // The length is compared first, so the word is not read past the end. Anything else
            // goes to number(), which takes null as well and reports what is no value.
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

}  // namespace vlo

#endif
