// The serial port's read-ahead against a plain std::deque under arbitrary
// sequences of put (odd lengths through space and commit), get, getLine,
// ungetc and clear.
//
// Input: a sequence of operations, each one byte (the low two bits choose
// the operation, the rest a length; operation 3 is clear at length 0 and
// getLine otherwise) followed by the bytes it needs.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "connections/RingBuffer.h"

namespace {

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vlo::RingBuffer ring;
    std::deque<char> model;
    std::vector<char> out;
    std::size_t capacity = ring.capacity();
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t op = data[i++];
        // Lengths up to 63, or (bit 7 of the length) the same times 64, so
        // that both small steps and growth past a wrap are reached.
        std::size_t n = (op >> 2) & 0x1F;
        if (op & 0x80) {
            n *= 67;
        }
        switch (op & 0x03) {
            case 0: {  // put n bytes of the input (repeated when it runs out)
                out.resize(n);
                for (std::size_t k = 0; k < n; ++k) {
                    out[k] = static_cast<char>(i + k < size ? data[i + k] : k);
                }
                i += n < size - i ? n : size - i;
                if (n % 2 == 1) {
                    // Filled in place, as far as the contiguous room goes.
                    std::size_t room = 0;
                    char* into = ring.space(n, &room);
                    check(room >= 1 && room <= n);
                    std::memcpy(into, out.data(), room);
                    ring.commit(room);
                    model.insert(model.end(), out.begin(), out.begin() + static_cast<long>(room));
                    break;
                }
                ring.put(out.data(), n);
                model.insert(model.end(), out.begin(), out.end());
                break;
            }
            case 1: {  // get up to n bytes
                out.assign(n + 1, '\0');
                const std::size_t got = ring.get(out.data(), n);
                check(got == (n < model.size() ? n : model.size()));
                for (std::size_t k = 0; k < got; ++k) {
                    check(out[k] == model.front());
                    model.pop_front();
                }
                break;
            }
            case 2: {  // push one byte back
                const char ch = static_cast<char>(i < size ? data[i++] : op);
                ring.ungetc(ch);
                model.push_front(ch);
                break;
            }
            default:
                if (n == 0) {
                    ring.clear();
                    model.clear();
                    break;
                }
                // a line of at most n bytes: up to the first CR or LF
                std::size_t expected = n < model.size() ? n : model.size();
                for (std::size_t k = 0; k < expected; ++k) {
                    if (model[k] == '\n' || model[k] == '\r') {
                        expected = k + 1;
                    }
                }
                out.assign(n + 1, '\0');
                check(ring.getLine(out.data(), n) == expected);
                for (std::size_t k = 0; k < expected; ++k) {
                    check(out[k] == model.front());
                    model.pop_front();
                }
                break;
        }
        check(ring.size() == model.size());
        const std::size_t now = ring.capacity();
        check(now != 0 && (now & (now - 1)) == 0);  // a power of two
        check(now > ring.size());                   // one slot stays free
        check(now >= capacity);                     // never shrinks
        capacity = now;
    }
    // Whatever is left comes out in order.
    out.assign(model.size() + 1, '\0');
    check(ring.get(out.data(), out.size()) == model.size());
    for (std::size_t k = 0; k < model.size(); ++k) {
        check(out[k] == model[k]);
    }
    check(ring.size() == 0);
    return 0;
}
