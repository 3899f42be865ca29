/*
 * Builds an MCAP file front to back, holding only the open chunk and the notes for the summary in
 * memory. write() appends messages to the open chunk; writeChunk() compresses it, puts it out with
 * its message indexes and notes a chunk index. Schema and channel records bypass the chunk, so
 * they stand in the file ahead of the chunks that refer to them. close() turns the notes into the
 * summary. All bytes pass through put(), whose running offset supplies the file positions stored
 * in the indexes, and which takes nothing more after a failed write.
 */
#include "mcap/McapWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "mcap/Crc32.h"
#include "mcap/McapRecord.h"
#include "mcap/fileSync.h"

namespace vlo {

namespace {

// Has no terminating zero, so it is taken with sizeof: eight bytes, written at both ends of the
// file.
const char kMagic[] = {'\x89', 'M', 'C', 'A', 'P', '0', '\r', '\n'};

// The values belong to the file format: each opens its record, and the summary offsets repeat
// them, so they cannot be renumbered.
enum Opcode : std::uint8_t {
    Header = 0x01,
    Footer = 0x02,
    SchemaOp = 0x03,
    ChannelOp = 0x04,
    MessageOp = 0x05,
    ChunkOp = 0x06,
    MessageIndexOp = 0x07,
    ChunkIndexOp = 0x08,
    StatisticsOp = 0x0B,
    SummaryOffsetOp = 0x0E,
    DataEnd = 0x0F,
};

// Kept until the file is finished because the summary repeats each schema record. The id is the
// position in pImpl::schemas plus 1.
struct Schema {
    std::uint16_t id;
    std::string name;
    std::string encoding;
    std::string data;
};

struct Channel {
    std::uint16_t id;
    std::uint16_t schema_id;
    std::string topic;
    std::string encoding;
    std::map<std::string, std::string> metadata;
    // Counted by write() for the statistics. channelRecord() leaves it out, so the summary's copy
    // of the record equals the first one.
    std::uint64_t messages = 0;
};

struct ChunkIndex {
    std::uint64_t start_time;
    std::uint64_t end_time;
    // First byte of the chunk record; length covers that record alone, and index_length the
    // message indexes behind it.
    std::uint64_t offset;
    std::uint64_t length;
    std::map<std::uint16_t, std::uint64_t> index_offsets;
    std::uint64_t index_length;
    std::uint64_t records_size;     // uncompressed
    std::uint64_t compressed_size;  // as stored
};

// The chunk being filled: its records and, per channel, each message's log
// time and offset within the records.
struct OpenChunk {
    std::string records;
    std::uint64_t start_time = 0;
    std::uint64_t end_time = 0;
    std::map<std::uint16_t, std::vector<std::pair<std::uint64_t, std::uint64_t>>> index;

    bool empty() const { return records.empty(); }
    void clear() {
        records.clear();
        index.clear();
        start_time = end_time = 0;
    }
};

std::string schemaRecord(const Schema& s) {
    McapRecord r(SchemaOp);
    r.u16(s.id);
    for (const std::string* text : {&s.name, &s.encoding, &s.data}) {
        r.string(*text);
    }
    return r.finish();
}

std::string channelRecord(const Channel& c) {
    McapRecord r(ChannelOp);
    r.u16(c.id);
    r.u16(c.schema_id);
    r.string(c.topic);
    r.string(c.encoding);
    r.pairs(c.metadata, &McapRecord::string, &McapRecord::string);
    return r.finish();
}

}  // namespace

struct McapWriter::pImpl {
    std::FILE* file = nullptr;
    bool owns_file = true;  // false for a stream the caller gave
    std::string path;
    Options options;
    // Made anew by start(), so one method holds for all chunks of a file.
    ChunkCompression compression;
    std::string error = "no error.";
    int error_number = 0;
    // Set by a failed write, flush or compression and cleared only by reset(). Refusals such as an
    // unknown channel go through fail() alone and leave the writer usable.
    bool failed = false;

    // Starts at 0 for each file, even on a stream that already stands further on; the indexes hold
    // positions in this count.
    std::uint64_t offset = 0;  // bytes handed to the system
    Crc32 data_crc;            // every byte from the magic to the data end
    std::string compressed;    // the chunk being written, reused
    std::vector<Schema> schemas;
    std::vector<Channel> channels;
    OpenChunk chunk;
    std::vector<ChunkIndex> chunk_indexes;
    std::uint64_t message_count = 0;
    std::uint64_t start_time = 0;
    std::uint64_t end_time = 0;

    // Returns false in every case, so callers can note the reason and return in one statement.
    bool fail(const std::string& text, int err = 0) {
        error = text;
        error_number = err;
        return false;
    }
    bool failErrno(const char* doing, int err) {
        failed = true;
        return fail(std::string(doing) + " " + path + " failed: " + std::strerror(err), err);
    }
    bool start();

    // Appends to the file; the data section's checksum takes the bytes in
    // while data_section is true.
    bool put(const std::string& bytes, bool data_section = true) {
        if (failed) {
            return false;
        }
        // fwrite() need not set errno. Without clearing it, a leftover value could name the wrong
        // cause; if it is still 0 afterwards, EIO is reported.
        errno = 0;
        if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
            return failErrno("writing", errno != 0 ? errno : EIO);
        }
        if (data_section) {
            data_crc.update(bytes.data(), bytes.size());
        }
        // Advances only after a full write. Callers read it before put() for a record's start and
        // after it for the end.
        offset += bytes.size();
        return true;
    }

    // Hands the buffered bytes to the system and, with sync, to the disk.
    bool push() {
        if (failed) {
            return false;
        }
        if (options.sync) {
            const int err = fileSync(file);
            return err == 0 || failErrno("writing", err);
        }
        return std::fflush(file) == 0 || failErrno("writing", errno);
    }

    bool writeChunk();
    ChunkCompression::Content chunkContent() const;
    bool writeSummary();
    void reset();

    // The summary section as it is being written.
    struct SummaryGroup {
        std::uint8_t opcode;
        std::uint64_t start;
        std::uint64_t length;
    };
    struct Summary {
        std::uint64_t start = 0;
        Crc32 crc;
        std::vector<SummaryGroup> groups;
    };
    std::string statisticsRecord() const;
    std::vector<std::string> chunkIndexRecords() const;
    bool putGroup(std::uint8_t opcode, const std::vector<std::string>& records, Summary& summary);
    bool putFooter(Summary& summary);
};

// Writes the open chunk, then one message index per channel, and empties the chunk for the next
// message. An empty chunk succeeds without output.
bool McapWriter::pImpl::writeChunk() {
    if (chunk.empty()) {
        return true;
    }
    std::string why;
    if (!compression.compress(chunk.records, compressed, &why, chunkContent())) {
        failed = true;
        return fail(why);
    }
    McapRecord r(ChunkOp);
    r.u64(chunk.start_time);
    r.u64(chunk.end_time);
    // Size and checksum describe the records before compression, so a reader can check them only
    // after unpacking.
    r.u64(chunk.records.size());
    r.u32(Crc32::of(chunk.records.data(), chunk.records.size()));
    r.string(compression.formatName());
    r.bytes64(compressed.data(), compressed.size());
    // offset is read before put(), so it marks the chunk record's start. The zero and empty fields
    // are filled in as the writing goes on.
    ChunkIndex ci{chunk.start_time,     chunk.end_time,   offset, 0, {}, 0,
                  chunk.records.size(), compressed.size()};
    if (!put(r.finish())) {
        return false;
    }
    ci.length = offset - ci.offset;
    const std::uint64_t index_start = offset;
    for (auto& entry : chunk.index) {
        // Readers look messages up by time: entries in time order, and in
        // file order among equal times.
        std::stable_sort(entry.second.begin(), entry.second.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        McapRecord m(MessageIndexOp);
        m.u16(entry.first);
        m.pairs(entry.second, &McapRecord::u64, &McapRecord::u64);
        ci.index_offsets[entry.first] = offset;
        if (!put(m.finish())) {
            return false;
        }
    }
    ci.index_length = offset - index_start;
    // Reached only when the chunk and all its indexes went out, so the summary lists no partly
    // written chunk.
    chunk_indexes.push_back(std::move(ci));
    chunk.clear();
    return push();
}

// Text when every message of the chunk is JSON: the compressor is tuned for
// written-out numbers then.
ChunkCompression::Content McapWriter::pImpl::chunkContent() const {
    // A single channel of another encoding makes the whole chunk Binary. Ids start at 1 and the
    // vector at 0, hence the subtraction.
    for (const auto& entry : chunk.index) {
        if (channels[entry.first - 1u].encoding != "json") {
            return ChunkCompression::Binary;
        }
    }
    return ChunkCompression::Text;
}

std::string McapWriter::pImpl::statisticsRecord() const {
    McapRecord st(StatisticsOp);
    st.u64(message_count);
    // The cast loses nothing: addSchema() stops at 65535.
    st.u16(static_cast<std::uint16_t>(schemas.size()));
    st.u32(static_cast<std::uint32_t>(channels.size()));
    st.u32(0);  // attachments
    st.u32(0);  // metadata
    st.u32(static_cast<std::uint32_t>(chunk_indexes.size()));
    st.u64(start_time);
    st.u64(end_time);
    const std::size_t counts = st.beginBlock();
    // Channels without messages are listed too, with a count of 0.
    for (const Channel& c : channels) {
        st.u16(c.id);
        st.u64(c.messages);
    }
    st.endBlock(counts);
    return st.finish();
}

std::vector<std::string> McapWriter::pImpl::chunkIndexRecords() const {
    std::vector<std::string> records;
    for (const ChunkIndex& ci : chunk_indexes) {
        McapRecord r(ChunkIndexOp);
        for (const std::uint64_t field : {ci.start_time, ci.end_time, ci.offset, ci.length}) {
            r.u64(field);
        }
        r.pairs(ci.index_offsets, &McapRecord::u16, &McapRecord::u64);
        r.u64(ci.index_length);
        r.string(compression.formatName());
        // The compressed size comes first here, the reverse of the order in ChunkIndex.
        r.u64(ci.compressed_size);
        r.u64(ci.records_size);
        records.push_back(r.finish());
    }
    return records;
}

// Writes records of one opcode back to back and notes their span for putFooter(). An empty group
// leaves no span, so a file without schemas gets no offset for them. The bytes count towards the
// summary's checksum, not the data section's.
bool McapWriter::pImpl::putGroup(std::uint8_t opcode, const std::vector<std::string>& records,
                                 Summary& summary) {
    if (records.empty()) {
        return true;
    }
    const std::uint64_t start = offset;
    for (const std::string& rec : records) {
        summary.crc.update(rec.data(), rec.size());
        if (!put(rec, false)) {
            return false;
        }
    }
    summary.groups.push_back({opcode, start, offset - start});
    return true;
}

// Must run after the last putGroup(), since it turns the noted spans into summary offset records.
bool McapWriter::pImpl::putFooter(Summary& summary) {
    const std::uint64_t summary_offset_start = offset;
    for (const SummaryGroup& g : summary.groups) {
        McapRecord so(SummaryOffsetOp);
        so.u8(g.opcode);
        so.u64(g.start);
        so.u64(g.length);
        const std::string& rec = so.finish();
        summary.crc.update(rec.data(), rec.size());
        if (!put(rec, false)) {
            return false;
        }
    }
    // The footer's checksum runs from the summary's start through the
    // footer's own offsets (its opcode and length included).
    McapRecord footer(Footer);
    footer.u64(summary.start);
    footer.u64(summary_offset_start);
    // Holds the place of the checksum, which can only be computed once the fields before it are
    // laid out.
    footer.u32(0);
    std::string bytes = footer.finish();
    summary.crc.update(bytes.data(), bytes.size() - 4);
    const std::uint32_t crc = summary.crc.value();
    // Overwrites the placeholder, lowest byte first: 0x11223344 is stored as 44 33 22 11.
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[bytes.size() - 4 + i] = static_cast<char>((crc >> (8 * i)) & 0xFFu);
    }
    return put(bytes, false) && put(std::string(kMagic, sizeof kMagic), false);
}

// data_crc is final at this point: the data end record carries the checksum and is not part of it.
bool McapWriter::pImpl::writeSummary() {
    McapRecord end(DataEnd);
    end.u32(data_crc.value());
    if (!put(end.finish(), false)) {
        return false;
    }
    // Grouped by opcode; each group gets a summary offset.
    Summary summary;
    // The statistics record is written for every file, so a record does start at this offset.
    summary.start = offset;
    std::vector<std::string> schema_records;
    for (const Schema& s : schemas) {
        schema_records.push_back(schemaRecord(s));
    }
    std::vector<std::string> channel_records;
    for (const Channel& c : channels) {
        channel_records.push_back(channelRecord(c));
    }
    return putGroup(SchemaOp, schema_records, summary) &&
           putGroup(ChannelOp, channel_records, summary) &&
           putGroup(StatisticsOp, {statisticsRecord()}, summary) &&
           putGroup(ChunkIndexOp, chunkIndexRecords(), summary) && putFooter(summary);
}

// Drops the file pointer without closing it, so close() has to come first. error and error_number
// stay, so what() keeps the latest failure across files.
void McapWriter::pImpl::reset() {
    file = nullptr;
    owns_file = true;
    failed = false;
    offset = 0;
    data_crc = Crc32();
    schemas.clear();
    channels.clear();
    chunk.clear();
    chunk_indexes.clear();
    message_count = start_time = end_time = 0;
}

McapWriter::McapWriter() : pimpl(std::make_unique<pImpl>()) {}

// The result of close() is lost here; a caller who must know that the file is complete calls
// close() first.
McapWriter::~McapWriter() {
    close();
}

const char* McapWriter::what() const {
    // The pointer is good only until the next failure replaces the text.
    return pimpl->error.c_str();
}

int McapWriter::systemError() const {
    return pimpl->error_number;
}

bool McapWriter::open(const std::string& path) {
    return open(path, Options());
}

bool McapWriter::open(const std::string& path, const Options& options) {
    // Has to precede reset(), which would discard the old file's open chunk and summary notes.
    close();
    pimpl->reset();
    pimpl->path = path;
    pimpl->options = options;
    pimpl->file = std::fopen(path.c_str(), "wb");
    if (pimpl->file == nullptr) {
        // Saved at once, as building the text may change errno.
        const int err = errno;
        return pimpl->fail("cannot create " + path + ": " + std::strerror(err), err);
    }
    return pimpl->start();
}

bool McapWriter::open(std::FILE* stream, const std::string& name, const Options& options) {
    close();
    pimpl->reset();
    pimpl->path = name;
    pimpl->options = options;
    pimpl->file = stream;
    // Set after reset(), which puts it back to true.
    pimpl->owns_file = false;
    return pimpl->start();
}

// The magic and the header of a file just opened.
bool McapWriter::pImpl::start() {
    compression = ChunkCompression(options.compression);
    McapRecord header(Header);
    header.string(options.profile);
    header.string(options.library);
    // Pushed at once, so the reader of a pipe gets the header before any chunk is full.
    return put(std::string(kMagic, sizeof kMagic)) && put(header.finish()) && push();
}

bool McapWriter::isOpen() const {
    return pimpl->file != nullptr;
}

std::uint16_t McapWriter::addSchema(const std::string& name, const std::string& encoding,
                                    const std::string& data) {
    pImpl& p = *pimpl;
    if (p.file == nullptr) {
        // The comma notes the reason, then returns 0, which is no valid id.
        return p.fail("no file is open"), 0;
    }
    // Ids have 16 bits: a 65536th schema would wrap round to 0.
    if (p.schemas.size() >= std::numeric_limits<std::uint16_t>::max()) {
        return p.fail("too many schemas"), 0;
    }
    Schema s{static_cast<std::uint16_t>(p.schemas.size() + 1), name, encoding, data};
    // The schema is stored only once its record is out, so a channel cannot refer to one that the
    // file lacks.
    if (!p.put(schemaRecord(s)) || !p.push()) {
        return 0;
    }
    p.schemas.push_back(std::move(s));
    return p.schemas.back().id;
}

std::uint16_t McapWriter::addChannel(std::uint16_t schema_id, const std::string& topic,
                                     const std::string& message_encoding,
                                     const std::map<std::string, std::string>& metadata) {
    pImpl& p = *pimpl;
    if (p.file == nullptr) {
        return p.fail("no file is open"), 0;
    }
    // 0 passes this test and stands for no schema.
    if (schema_id > p.schemas.size()) {
        return p.fail("no schema " + std::to_string(schema_id)), 0;
    }
    if (p.channels.size() >= std::numeric_limits<std::uint16_t>::max()) {
        return p.fail("too many channels"), 0;
    }
    Channel c{static_cast<std::uint16_t>(p.channels.size() + 1), schema_id, topic, message_encoding,
              metadata};
    // The open chunk can stay in memory: it holds no message of this channel yet, so the record
    // still precedes them all.
    if (!p.put(channelRecord(c)) || !p.push()) {
        return 0;
    }
    p.channels.push_back(std::move(c));
    return p.channels.back().id;
}

bool McapWriter::write(std::uint16_t channel_id, std::uint32_t sequence, std::uint64_t log_time_ns,
                       std::uint64_t publish_time_ns, const std::string& data) {
    return write(channel_id, sequence, log_time_ns, publish_time_ns, data.data(), data.size());
}

bool McapWriter::write(std::uint16_t channel_id, std::uint32_t sequence, std::uint64_t log_time_ns,
                       std::uint64_t publish_time_ns, const char* data, std::size_t size) {
    pImpl& p = *pimpl;
    if (p.file == nullptr) {
        return p.fail("no file is open");
    }
    if (p.failed) {
        return false;
    }
    if (channel_id == 0 || channel_id > p.channels.size()) {
        return p.fail("no channel " + std::to_string(channel_id));
    }
    // A chunk spans less than chunk_duration_ns: this message starts the
    // next one when it would stretch the open chunk that far.
    OpenChunk& chunk = p.chunk;
    if (!chunk.empty()) {
        // Log times may step back, so both ends count. With a limit of 1 s and a chunk from 5.0 s
        // to 5.6 s, a message at 5.9 s joins (0.9 s), while one at 6.0 s or at 4.6 s would make it
        // 1.0 s and starts the next chunk.
        const std::uint64_t lo = std::min(chunk.start_time, log_time_ns);
        const std::uint64_t hi = std::max(chunk.end_time, log_time_ns);
        const std::int64_t limit = p.options.chunk_duration_ns;
        // The sign is tested first, because the cast would turn a negative limit into a huge one.
        if (limit <= 0 || hi - lo >= static_cast<std::uint64_t>(limit)) {
            if (!p.writeChunk()) {
                return false;
            }
        }
    }

    McapRecord m(MessageOp);
    m.u16(channel_id);
    m.u32(sequence);
    m.u64(log_time_ns);
    m.u64(publish_time_ns);
    m.raw(data, size);
    // Tested anew, as writeChunk() may just have emptied the chunk. Without this start value the
    // minimum would stay at the cleared 0.
    if (chunk.empty()) {
        chunk.start_time = chunk.end_time = log_time_ns;
    }
    // Must come before the append: the size so far is the offset at which this message will start.
    chunk.index[channel_id].push_back({log_time_ns, chunk.records.size()});
    chunk.records += m.finish();
    chunk.start_time = std::min(chunk.start_time, log_time_ns);
    chunk.end_time = std::max(chunk.end_time, log_time_ns);

    // The file's times start at 0 as well and need the same first value.
    if (p.message_count == 0) {
        p.start_time = p.end_time = log_time_ns;
    }
    p.start_time = std::min(p.start_time, log_time_ns);
    p.end_time = std::max(p.end_time, log_time_ns);
    ++p.message_count;
    ++p.channels[channel_id - 1u].messages;

    // Checked after the append, so a chunk can exceed chunk_bytes by part of its last message, and
    // a message larger than the limit goes in whole.
    if (chunk.records.size() >= p.options.chunk_bytes) {
        return p.writeChunk();
    }
    return true;
}

// Ends the chunk early: each call with messages waiting adds one more chunk and one more entry to
// the summary.
bool McapWriter::flush() {
    pImpl& p = *pimpl;
    if (p.file == nullptr) {
        return p.fail("no file is open");
    }
    return p.writeChunk();
}

bool McapWriter::close() {
    pImpl& p = *pimpl;
    if (p.file == nullptr) {
        return true;
    }
    // Stops at the first failure, so no summary follows a chunk that did not go out.
    const bool finished = p.writeChunk() && p.writeSummary() && p.push();
    // A stream of the caller's stays open: its data went out with push().
    if (p.owns_file && std::fclose(p.file) != 0 && finished) {
        // fclose() has run whether or not the file was finished; its error is noted only if
        // nothing failed before, which keeps the first reason in what().
        p.failErrno("closing", errno);
        p.file = nullptr;
        return false;
    }
    // Makes a second close(), such as the destructor's, do nothing.
    p.file = nullptr;
    return finished;
}

// Keeps its value after close() until the next open().
std::uint64_t McapWriter::messageCount() const {
    return pimpl->message_count;
}

std::uint64_t McapWriter::bytesWritten() const {
    return pimpl->offset;
}

}  // namespace vlo
