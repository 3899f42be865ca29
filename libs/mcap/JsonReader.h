#ifndef VLO_JSON_READER_H
#define VLO_JSON_READER_H

#include <cstddef>
#include <string>
#include <vector>

namespace vlo {

// A recursive-descent reader of the JSON of the messages this library
// decodes: each call reads one value where the text is, and any value a
// decoder does not want is skipped with its nesting bounded (MaxDepth).
// The first fault stays in error() with its place ("'{' expected at
// character 12").
//
// Any input is safe: every number is checked, nothing reads past the end.
//
// Threads: one object per thread; it reads the caller's bytes, which must
// outlive it.
class JsonReader {
public:
    static constexpr int MaxDepth = 64;

    JsonReader(const char* data, std::size_t size) : begin_(data), p_(data), end_(data + size) {}

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    // Keeps the first fault (what, at the place reached); false.
    bool fail(const std::string& what);
    std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }

    void space();
    // The next character, after blanks, is c (not taken).
    bool peek(char c);
    // Takes c, the next character after blanks; else a fault.
    bool expect(char c);
    // Nothing but blanks is left.
    bool atEnd();
    // A string's text with its escapes resolved (\uXXXX kept as '?' unless
    // ASCII).
    bool string(std::string& out);
    // A number, or null (as NaN: how writers put a value that is none).
    bool number(double& out);
    // An array of numbers, at most most of them.
    bool numbers(std::vector<double>& out, std::size_t most);
    // Takes a ',' when one comes.
    bool comma();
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
    // A time stamp, {"sec":S,"nsec":N} (other members skipped), into sec
    // and nsec as given.
    bool stamp(double& sec, double& nsec);
    // Reads past any value.
    bool skip(int depth = 0);

private:
    const char* begin_;
    const char* p_;
    const char* end_;
    std::string error_;
};

}  // namespace vlo

#endif
