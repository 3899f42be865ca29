#ifndef VLO_MCAP_WRITER_H
#define VLO_MCAP_WRITER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "mcap/ChunkCompression.h"

namespace vlo {

// Writes a file in the MCAP container format (major version 0): the magic,
// a header, schema and channel records, messages in chunks (compressed as
// Options::compression says) each followed by its message indexes, and, once the file is finished,
// the data end record, a summary (schemas, channels, statistics, chunk indexes), summary offsets,
// the footer and the closing magic. Every checksum that the format has is filled in: each chunk's,
// the data section's and the summary's.
//
// The file is written front to back without a seek: it may go to a pipe
// (open() on a stream), where a streaming reader takes it as it comes and
// finds the summary at the end.
//
// Times are nanoseconds since the Unix epoch (1970-01-01 00:00:00 UTC), as
// the readers show them: log_time is when the message was taken in,
// publish_time when it was made (the same value when there is only one).
//
// A file that is cut off (power loss, a killed process) stays readable by a
// streaming reader up to its last complete chunk: schema and channel records
// go to the file as soon as they are added, and a chunk spans less than
// Options::chunk_duration_ns of log time. A chunk is written when the next
// message would make it span that long or grow past chunk_bytes, and at
// flush() and close(); until then its messages are only in memory. Each
// chunk that is written is pushed to the system and, with Options::sync, to
// the disk.
//
// A file is finished by close() and by the destructor. Until it is finished
// it has no summary and no footer: indexed readers refuse it, streaming
// readers read it up to its last chunk.
//
// Failures return false (0 for ids) and leave their reason in what(), with
// the system's text for the errno of a call that failed ("writing
// /tmp/a.mcap failed: No space left on device"). After a failed write the
// writer writes nothing more: every later call fails with the same text, and
// close() closes the file without a summary, so that what reached the disk
// stays readable as a cut-off file.
//
// Threads: an object is used by one thread at a time; separate objects may
// be used concurrently.
class McapWriter {
public:
    struct Options {
        // The longest span of log times that one chunk may hold [ns]; 0 or
        // less: every message gets a chunk of its own.
        std::int64_t chunk_duration_ns = 1000000000;
        // A chunk is written once its records reach this size [bytes].
        std::size_t chunk_bytes = 4 * 1024 * 1024;
        // Each written chunk is put on the disk (fdatasync) before the next
        // message is taken in. Costs one disk flush per chunk.
        bool sync = true;
        // How each chunk's records are compressed. zstd is tuned for text
        // in a chunk whose messages are all of "json" channels, for binary
        // in any other.
        ChunkCompression::Method compression = ChunkCompression::None;
        // The header's profile ("" for none) and the writing library's name.
        std::string profile;
        std::string library = "pyx mcap writer";
    };

    McapWriter();
    // Finishes an open file as close() does.
    ~McapWriter();
    McapWriter(const McapWriter&) = delete;
    McapWriter& operator=(const McapWriter&) = delete;

    // "no error." before the first failure; the text of the most recent one
    // after it. A success never resets it.
    const char* what() const;
    // The errno value of the system call behind the most recent failure
    // (EPIPE: the reader of a pipe went away); 0 when that failure was none.
    int systemError() const;

    // Creates path (an existing file is replaced) and writes the magic and
    // the header. Finishes a file that is still open first. path names a
    // regular file: the indexes hold byte offsets from its start, so a pipe
    // or standard output does not do.
    bool open(const std::string& path, const Options& options);
    bool open(const std::string& path);
    // Writes to stream (standard output, a pipe) instead, from where it
    // stands; name is what messages call it ("standard output"). The stream
    // stays the caller's: close() finishes the file and flushes the stream
    // but does not close it. stream must not be null and must outlive the
    // writer's use of it.
    bool open(std::FILE* stream, const std::string& name, const Options& options);
    bool isOpen() const;

    // Writes a schema record: name as the readers list it ("foxglove.LaserScan"),
    // encoding of the schema text ("jsonschema"), the schema text itself.
    // Returns the schema's id (1, 2, ...), 0 on failure.
    std::uint16_t addSchema(const std::string& name, const std::string& encoding,
                            const std::string& data);

    // Writes a channel record: schema_id from addSchema() or 0 for none,
    // the topic ("/scan"), the encoding of its messages ("json"), metadata
    // (may be empty). Returns the channel's id (1, 2, ...), 0 on failure
    // (also for a schema id that was not added).
    std::uint16_t addChannel(std::uint16_t schema_id, const std::string& topic,
                             const std::string& message_encoding,
                             const std::map<std::string, std::string>& metadata = {});

    // Adds one message on channel_id (from addChannel()). sequence is the
    // publisher's counter (any value; readers show it). data may be null only
    // when size is 0. Log times need not increase; the indexes and the
    // statistics hold the earliest and the latest. False for an unknown
    // channel, a closed writer or a failed write.
    bool write(std::uint16_t channel_id, std::uint32_t sequence, std::uint64_t log_time_ns,
               std::uint64_t publish_time_ns, const char* data, std::size_t size);
    bool write(std::uint16_t channel_id, std::uint32_t sequence, std::uint64_t log_time_ns,
               std::uint64_t publish_time_ns, const std::string& data);

    // Writes the chunk that is being filled (if it holds anything) and its
    // message indexes, and puts them on the disk as a finished chunk is. For
    // a stream that stalls: the messages so far survive a cut-off then.
    bool flush();

    // Finishes the file (the last chunk, data end, summary, summary offsets,
    // footer, magic), puts it on the disk and closes it. True also when no
    // file was open. After a failed write: closes the file as it is and
    // returns false.
    bool close();

    // Messages taken in since open() (written or still in the open chunk).
    std::uint64_t messageCount() const;
    // Bytes handed to the system so far (the file's size once it is closed).
    std::uint64_t bytesWritten() const;

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

}  // namespace vlo

#endif
