#ifndef VLO_RING_BUFFER_H
#define VLO_RING_BUFFER_H

#include <cstddef>
#include <memory>

namespace vlo {

// A growable first-in first-out byte queue that can also push a byte to its
// front. The capacity is a power of two (1 when fresh) and one slot always
// stays free, so it holds at most capacity() - 1 bytes. It grows by doubling
// when a put() or ungetc() needs room, and never shrinks.
//
// Not thread-safe: one thread at a time.
class RingBuffer {
public:
    RingBuffer();
    ~RingBuffer();
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    // Appends n bytes from data (which may be null only when n is 0).
    void put(const char* data, std::size_t n);

    // For a reader that fills the buffer in place: grows it (as put() would)
    // until n > 0 more bytes fit, and returns where the free storage behind
    // the newest byte begins; *room gets how many bytes run contiguously from
    // there, 1 to n. commit(k), with k <= *room, then appends the k bytes
    // written there. Any other call in between makes the pointer invalid.
    char* space(std::size_t n, std::size_t* room);
    void commit(std::size_t k);

    // Moves up to n of the oldest bytes into data; returns how many.
    std::size_t get(char* data, std::size_t n);

    // The same, but only up to and including the first line end (CR or LF)
    // among them: a line, or as much of one as is held or fits in n.
    std::size_t getLine(char* data, std::size_t n);

    // Stores ch in front of everything held, so that it is the next byte out.
    void ungetc(char ch);

    // Bytes held.
    std::size_t size() const;

    // Length of the storage; a power of two.
    std::size_t capacity() const;

    // Drops everything held; the capacity stays.
    void clear();

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

}  // namespace vlo

#endif
