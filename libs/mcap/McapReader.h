#ifndef VLO_MCAP_READER_H
#define VLO_MCAP_READER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "mcap/ByteSource.h"
#include "mcap/McapStatus.h"

namespace vlo {

// Reads a file in the MCAP container format (major version 0), written by
// any tool: indexed where the file has a summary, record by record where it
// has none or was cut off.
//
// The reader never holds the file in memory: it reads records from a
// ByteSource as it needs them and keeps one unpacked chunk at a time.
// Every length the file gives is checked against the file's size and
// against Options before anything is allocated for it, so a hostile file
// costs at most Options::max_chunk_bytes of memory, plus the index of its
// messages (24 bytes each).
//
// Checked: the magic at both ends, every record's length, each chunk's CRC
// (where the file has one: 0 means none), the summary's CRC (a summary
// that fails it is not used: the file is then read record by record). Not
// checked: the data section's CRC, which would take reading the whole file
// at open; the chunks' CRCs cover the messages.
//
// Usage: open(), then index() to list every message by channel and time,
// then message() for any of them in any order (reading in file order is
// fastest: one chunk is unpacked once).
//
// Threads: one thread at a time per object.
class McapReader {
public:
    struct Options {
        // Largest chunk, packed or unpacked, and largest message outside a
        // chunk that is read [bytes]; larger ones are TooLarge.
        std::uint64_t max_chunk_bytes = 256u * 1024 * 1024;
        // Largest summary section that is read [bytes]; a larger one is not
        // used (the file is then read record by record).
        std::uint64_t max_summary_bytes = 64u * 1024 * 1024;
        // Checks chunk CRCs when a chunk is unpacked.
        bool check_crcs = true;
    };

    struct Schema {
        std::uint16_t id = 0;
        std::string name;      // "foxglove.LaserScan", "sensor_msgs/msg/LaserScan"
        std::string encoding;  // "jsonschema", "ros2msg", ...
        std::string data;      // the schema text
    };

    struct Channel {
        std::uint16_t id = 0;
        std::uint16_t schema_id = 0;  // 0: none
        std::string topic;
        std::string message_encoding;  // "json", "cdr", ...
        std::map<std::string, std::string> metadata;
    };

    // Where one message is: enough to read it again with message().
    struct MessageRef {
        static constexpr std::uint32_t kNoChunk = std::numeric_limits<std::uint32_t>::max();
        std::uint64_t log_time = 0;  // [ns since the Unix epoch, as the writer gave it]
        std::uint16_t channel_id = 0;
        // The chunk (0, 1, ... in file order) holding it, or kNoChunk for a
        // message record outside chunks.
        std::uint32_t chunk = kNoChunk;
        // Its record's offset in the unpacked chunk, or in the file.
        std::uint64_t offset = 0;
    };

    struct Message {
        std::uint16_t channel_id = 0;
        std::uint32_t sequence = 0;
        std::uint64_t log_time = 0;      // [ns]
        std::uint64_t publish_time = 0;  // [ns]
        std::string data;
    };

    // Called now and then while index() reads: done of total bytes. Returns
    // false to stop (index() then returns what it has, with Ok).
    using Progress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

    McapReader();
    ~McapReader();
    McapReader(const McapReader&) = delete;
    McapReader& operator=(const McapReader&) = delete;

    // Reads the magic, the header and, where the file has one, its footer
    // and summary. source is not owned and must outlive the reader (or the
    // next open()). Fails only when the file is no MCAP file at all (or
    // cannot be read); a missing or damaged end is for index() to report.
    McapStatus open(ByteSource* source, const Options& options);
    McapStatus open(ByteSource* source);

    const std::string& profile() const { return profile_; }
    const std::string& library() const { return library_; }
    // The file has a summary that passed its checks and is used.
    bool hasSummary() const { return summary_used_; }

    // Lists every message in file order (not sorted by time) into refs
    // (replaced), from the chunks' message indexes where the file has
    // them, else by unpacking the chunks. Schemas and channels are known
    // once it returns.
    //
    // Not Ok when part of the file could not be read (cut off, damaged): the
    // status says where and why, and refs holds every message of the whole
    // part before it, each readable by message(). A file cut in its summary
    // has all its messages in refs and is Truncated as well. Reported once
    // per open().
    McapStatus index(std::vector<MessageRef>& refs, const Progress& progress = {});

    const std::vector<Schema>& schemas() const { return schemas_; }
    const std::vector<Channel>& channels() const { return channels_; }
    // null for an id the file does not define.
    const Schema* schema(std::uint16_t id) const;
    const Channel* channel(std::uint16_t id) const;

    // Reads the message at ref (from index()) into out. Unpacks ref's
    // chunk unless it is the one unpacked last.
    McapStatus message(const MessageRef& ref, Message& out);

    // The size of the unpacked chunk held [bytes].
    std::size_t heldBytes() const { return held_.capacity(); }

private:
    struct ChunkInfo {
        std::uint64_t offset = 0;          // of its record in the file
        std::uint64_t records_offset = 0;  // of its packed records in the file
        std::uint64_t packed_size = 0;
        std::uint64_t size = 0;  // unpacked
        std::uint32_t crc = 0;
        std::string compression;
        std::uint64_t index_offset = 0;  // of its message index records; 0: none
        std::uint64_t index_length = 0;
    };
    struct Record;

    McapStatus readSummary();
    // The summary's records, size bytes at data, the first at at_offset in
    // the file.
    McapStatus parseSummary(const char* data, std::uint64_t size, std::uint64_t at_offset);
    McapStatus addChunkIndex(const char* data, std::size_t size, std::uint64_t at_offset);
    McapStatus indexFromSummary(std::vector<MessageRef>& refs, const Progress& progress);
    McapStatus indexLinear(std::vector<MessageRef>& refs, const Progress& progress);
    // One record of the data section at offset; next: where the next one
    // starts (past a chunk's message indexes once they are taken).
    McapStatus indexRecord(std::uint8_t opcode, std::uint64_t offset, std::uint64_t length,
                           std::vector<MessageRef>& refs, std::uint64_t& next);
    McapStatus indexChunk(std::uint64_t offset, std::uint64_t length, std::vector<MessageRef>& refs,
                          std::uint64_t& next);
    // Message index records at [offset, offset + length): false when they
    // are not (or name a channel not known yet: then the chunk is walked).
    bool readMessageIndexes(std::uint64_t offset, std::uint64_t length, std::uint32_t chunk,
                            std::vector<MessageRef>& refs, std::uint64_t* end);
    McapStatus walkChunk(std::uint32_t chunk, std::vector<MessageRef>* refs);
    McapStatus loadChunk(std::uint32_t chunk);
    McapStatus readRecordHeader(std::uint64_t offset, std::uint8_t& opcode, std::uint64_t& length);
    McapStatus readBytes(std::uint64_t offset, std::uint64_t size, std::string& out);
    // A schema, channel or chunk record's content; false when it does not parse.
    bool addSchema(const char* data, std::size_t size);
    bool addChannel(const char* data, std::size_t size);
    McapStatus parseChunkHeader(std::uint64_t offset, std::uint64_t length, ChunkInfo& info);

    ByteSource* source_ = nullptr;
    Options options_;
    std::string profile_;
    std::string library_;
    std::uint64_t data_start_ = 0;  // just after the header record
    bool summary_used_ = false;
    std::uint64_t summary_messages_ = 0;  // from the statistics; 0: none given
    bool summary_statistics_ = false;
    std::string summary_damage_;  // why a summary present was not used
    std::vector<Schema> schemas_;
    std::vector<Channel> channels_;
    std::vector<ChunkInfo> chunks_;
    std::uint32_t held_chunk_ = MessageRef::kNoChunk;
    std::string held_;     // the unpacked chunk held_chunk_
    std::string scratch_;  // packed bytes, reused
};

}  // namespace vlo

#endif
