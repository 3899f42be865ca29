#include "connections/RingBuffer.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include "connections/ConnectionUtils.h"

namespace vlo {

struct RingBuffer::pImpl {
    std::vector<char> buffer = std::vector<char>(1);
    std::size_t first = 0;  // index of the oldest byte
    std::size_t last = 0;   // index one past the newest byte

    std::size_t capacity() const { return buffer.size(); }

    std::size_t size() const { return last >= first ? last - first : last + capacity() - first; }

    // Doubles the capacity until n more bytes fit with one slot to spare.
    void reserve(std::size_t n) {
        const std::size_t held = size();
        const std::size_t old_capacity = capacity();
        if (n < old_capacity - held) {
            return;
        }
        if (n > buffer.max_size() / 2 - held) {
            throw std::length_error("vlo::RingBuffer");
        }
        std::size_t new_capacity = old_capacity;
        while (new_capacity - held < n + 1) {
            new_capacity *= 2;
        }
        buffer.resize(new_capacity);
        if (first > last) {
            // The content wrapped: move its head (0 .. last - 1) to just behind
            // the old end, so that it runs contiguously from first again.
            std::memcpy(buffer.data() + old_capacity, buffer.data(), last);
            last += old_capacity;
        }
    }
};

RingBuffer::RingBuffer() : pimpl(new pImpl) {}

RingBuffer::~RingBuffer() = default;

void RingBuffer::put(const char* data, std::size_t n) {
    if (n == 0) {
        return;
    }
    pimpl->reserve(n);
    const std::size_t capacity = pimpl->capacity();
    const std::size_t to_end = capacity - pimpl->last;
    if (n <= to_end) {
        std::memcpy(pimpl->buffer.data() + pimpl->last, data, n);
    } else {
        std::memcpy(pimpl->buffer.data() + pimpl->last, data, to_end);
        std::memcpy(pimpl->buffer.data(), data + to_end, n - to_end);
    }
    pimpl->last = (pimpl->last + n) & (capacity - 1);
}

char* RingBuffer::space(std::size_t n, std::size_t* room) {
    if (pimpl->first == pimpl->last) {
        // Empty: start at the front, so that the whole storage is one run.
        pimpl->first = pimpl->last = 0;
    }
    pimpl->reserve(n);
    const std::size_t capacity = pimpl->capacity();
    const std::size_t first = pimpl->first;
    const std::size_t last = pimpl->last;
    // Up to the end of the storage, or up to the slot before first; the
    // slot that always stays free is never handed out.
    std::size_t run = last >= first ? capacity - last - (first == 0 ? 1 : 0) : first - last - 1;
    *room = run < n ? run : n;
    return pimpl->buffer.data() + last;
}

void RingBuffer::commit(std::size_t k) {
    pimpl->last = (pimpl->last + k) & (pimpl->capacity() - 1);
}

std::size_t RingBuffer::get(char* data, std::size_t n) {
    if (n == 1) {
        // readline() takes one byte per call: no size arithmetic, no copy call.
        if (pimpl->first == pimpl->last) {
            return 0;
        }
        *data = pimpl->buffer[pimpl->first];
        pimpl->first = (pimpl->first + 1) & (pimpl->capacity() - 1);
        return 1;
    }
    const std::size_t held = pimpl->size();
    if (n > held) {
        n = held;
    }
    if (n == 0) {
        return 0;
    }
    const std::size_t capacity = pimpl->capacity();
    const std::size_t to_end = capacity - pimpl->first;
    if (n <= to_end) {
        std::memcpy(data, pimpl->buffer.data() + pimpl->first, n);
    } else {
        std::memcpy(data, pimpl->buffer.data() + pimpl->first, to_end);
        std::memcpy(data + to_end, pimpl->buffer.data(), n - to_end);
    }
    pimpl->first = (pimpl->first + n) & (capacity - 1);
    return n;
}

std::size_t RingBuffer::getLine(char* data, std::size_t n) {
    const std::size_t held = pimpl->size();
    if (n > held) {
        n = held;
    }
    // The bytes from first run contiguously to the end of the storage (or to
    // last); a line end there ends the search before the wrapped part.
    const std::size_t to_end = pimpl->capacity() - pimpl->first;
    const std::size_t head = n < to_end ? n : to_end;
    const char* start = pimpl->buffer.data() + pimpl->first;
    if (const char* end = findLineEnd(start, head)) {
        n = static_cast<std::size_t>(end - start) + 1;
    } else if (n > head) {
        if (const char* wrapped_end = findLineEnd(pimpl->buffer.data(), n - head)) {
            n = head + static_cast<std::size_t>(wrapped_end - pimpl->buffer.data()) + 1;
        }
    }
    return get(data, n);
}

void RingBuffer::ungetc(char ch) {
    pimpl->reserve(1);
    pimpl->first = pimpl->first == 0 ? pimpl->capacity() - 1 : pimpl->first - 1;
    pimpl->buffer[pimpl->first] = ch;
}

std::size_t RingBuffer::size() const {
    return pimpl->size();
}

std::size_t RingBuffer::capacity() const {
    return pimpl->capacity();
}

void RingBuffer::clear() {
    pimpl->first = 0;
    pimpl->last = 0;
}

}  // namespace vlo
