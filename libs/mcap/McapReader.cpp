/*
 * Opens an MCAP file over a ByteSource, lists where its messages lie and fetches them one at a
 * time. open() checks the magic and the header and tries the summary at the file's end. index()
 * then lists the messages from that summary or, when it is absent or does not add up, from a walk
 * over the records, and message() turns one listed reference into a message. They share the tables
 * of schemas, channels and chunks and the one unpacked chunk held in memory, so references belong
 * to the latest open() and index().
 */
#include "mcap/McapReader.h"

#include <algorithm>
#include <cstring>

#include "mcap/ChunkDecompression.h"
#include "mcap/Crc32.h"

namespace vlo {

namespace {

// A braced list of characters has no closing zero, so sizeof gives exactly the 8 bytes of the
// magic.
const char kMagic[] = {'\x89', 'M', 'C', 'A', 'P', '0', '\r', '\n'};
constexpr std::uint64_t kMagicSize = sizeof kMagic;
constexpr std::uint64_t kRecordHeader = 9;  // opcode and length
// Footer record: opcode, length, two offsets and a CRC.
constexpr std::uint64_t kFooterRecord = kRecordHeader + 8 + 8 + 4;
// Schema, channel and message-index records are read whole; larger ones are
// nonsense in a file of scans.
constexpr std::uint64_t kMaxSmallRecord = 16u * 1024 * 1024;
// A chunk's header fields before its records, a compression name included.
constexpr std::uint64_t kMaxChunkHeader = 8 + 8 + 8 + 4 + 4 + 64 + 8;
// Message index records read per chunk at most.
constexpr std::uint64_t kMaxIndexBytes = 64u * 1024 * 1024;
// Progress is reported at least this often [bytes].
constexpr std::uint64_t kProgressStep = 8u * 1024 * 1024;

// The record types that the parsers tell apart. Records with other opcodes are stepped over by
// their length.
enum Opcode : std::uint8_t {
    HeaderOp = 0x01,
    FooterOp = 0x02,
    SchemaOp = 0x03,
    ChannelOp = 0x04,
    MessageOp = 0x05,
    ChunkOp = 0x06,
    MessageIndexOp = 0x07,
    ChunkIndexOp = 0x08,
    StatisticsOp = 0x0B,
    DataEndOp = 0x0F,
};

// Reads little-endian fields from a buffer; a read past its end sets
// failed and yields zeros, so a parser checks once at its end.
class Cursor {
public:
    // The cursor borrows the bytes: they must outlive it, its copies and the pointers that here()
    // gives.
    Cursor(const char* data, std::size_t size) : p_(data), end_(data + size) {}
    bool failed() const { return failed_; }
    std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
    const char* here() const { return p_; }

    // Joins bytes from the lowest up: 0x34 0x12 read as two bytes gives 0x34 | 0x12 << 8 = 0x1234.
    // On failure the position stays where it was, and later reads fail too.
    std::uint64_t uint(int bytes) {
        if (failed_ || left() < static_cast<std::size_t>(bytes)) {
            failed_ = true;
            return 0;
        }
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            // Without the cast to unsigned char, a byte of 0x80 or more would be sign-extended
            // where char is signed and would set the higher bits of v.
            v |= static_cast<std::uint64_t>(static_cast<unsigned char>(p_[i])) << (8 * i);
        }
        p_ += bytes;
        return v;
    }
    std::uint16_t u16() { return static_cast<std::uint16_t>(uint(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(uint(4)); }
    std::uint64_t u64() { return uint(8); }
    // A length-prefixed byte string (u32 length).
    std::string string() {
        const std::uint64_t n = u32();
        return take(n);
    }
    std::string take(std::uint64_t n) {
        // n is compared in 64 bits before it is narrowed to size_t, so a huge length from the file
        // fails here and allocates nothing.
        if (failed_ || n > left()) {
            failed_ = true;
            return {};
        }
        std::string s(p_, static_cast<std::size_t>(n));
        p_ += n;
        return s;
    }
    // The bytes of a u32-length-prefixed block, as a cursor of their own.
    Cursor block() {
        // A block that does not fit sets failed on this cursor, while the one returned is empty
        // and not failed. Callers therefore check the outer cursor for the block itself and the
        // inner one for its contents.
        const std::uint64_t n = u32();
        if (failed_ || n > left()) {
            failed_ = true;
            return Cursor(p_, 0);
        }
        Cursor c(p_, static_cast<std::size_t>(n));
        p_ += n;
        return c;
    }

private:
    const char* p_;
    const char* end_;
    bool failed_ = false;
};

std::string at(std::uint64_t offset) {
    return "at byte " + std::to_string(offset);
}

McapStatus damaged(std::uint64_t offset, const std::string& what) {
    return McapStatus::failure(McapStatus::Damaged, what + " " + at(offset));
}

}  // namespace

McapReader::McapReader() = default;
McapReader::~McapReader() = default;

McapStatus McapReader::open(ByteSource* source) {
    return open(source, Options());
}

// Reads exactly size bytes into out or fails. Bytes beyond the end give Truncated and a source
// that cannot deliver gives ReadFailed; callers rely on that difference to choose between falling
// back and giving up.
McapStatus McapReader::readBytes(std::uint64_t offset, std::uint64_t size, std::string& out) {
    // Subtracting instead of adding keeps large values from wrapping. With a file of 100 bytes,
    // offset 90 and size 20, 20 > 100 - 90 and the read is refused.
    if (offset > source_->size() || size > source_->size() - offset) {
        return McapStatus::failure(McapStatus::Truncated,
                                   "the file is cut off: " + std::to_string(size) + " bytes " +
                                       at(offset) + " run past its end at byte " +
                                       std::to_string(source_->size()));
    }
    // The range check above comes first, so out never grows beyond the size of the source.
    out.resize(static_cast<std::size_t>(size));
    if (!source_->read(offset, size == 0 ? nullptr : &out[0], out.size())) {
        return McapStatus::failure(McapStatus::ReadFailed, source_->what());
    }
    return McapStatus::success();
}

// Reads the 9 bytes before a record's content and checks that the content fits in the file. After
// success, offset + kRecordHeader + length is at most the file size, so callers can add these
// without overflow.
McapStatus McapReader::readRecordHeader(std::uint64_t offset, std::uint8_t& opcode,
                                        std::uint64_t& length) {
    std::string head;
    McapStatus s = readBytes(offset, kRecordHeader, head);
    if (!s.ok()) {
        return s;
    }
    Cursor c(head.data(), head.size());
    opcode = static_cast<std::uint8_t>(c.uint(1));
    length = c.u64();
    // Cannot go below zero: the read above has shown that the header's 9 bytes lie inside the
    // file.
    const std::uint64_t room = source_->size() - offset - kRecordHeader;
    if (length > room) {
        return McapStatus::failure(McapStatus::Truncated, "the file is cut off: the record " +
                                                              at(offset) + " (opcode " +
                                                              std::to_string(opcode) + ") needs " +
                                                              std::to_string(length) + " bytes, " +
                                                              std::to_string(room) + " are left");
    }
    return McapStatus::success();
}

// Resets all that an earlier file left, then reads the header and tries the summary. The source is
// kept as a plain pointer and used again by index() and message(), so it must live as long as
// those are called.
McapStatus McapReader::open(ByteSource* source, const Options& options) {
    source_ = source;
    options_ = options;
    profile_.clear();
    library_.clear();
    summary_used_ = false;
    summary_statistics_ = false;
    summary_messages_ = 0;
    summary_damage_.clear();
    schemas_.clear();
    channels_.clear();
    chunks_.clear();
    // Chunk numbers start again with each file. A number kept from the last one would let
    // loadChunk() answer with the old file's bytes.
    held_chunk_ = MessageRef::kNoChunk;
    held_.clear();
    held_.shrink_to_fit();
    if (source_ == nullptr) {
        return McapStatus::failure(McapStatus::ReadFailed, "no file");
    }

    std::string magic;
    McapStatus s = readBytes(0, kMagicSize, magic);
    // A source that fails to read says nothing about the format, so its own error is returned. A
    // file shorter than the magic gives Truncated and is reported as NotMcap below.
    if (s.code == McapStatus::ReadFailed) {
        return s;
    }
    // s is tested first, so memcmp runs only when all 8 bytes are there.
    if (!s.ok() || std::memcmp(magic.data(), kMagic, kMagicSize) != 0) {
        return McapStatus::failure(McapStatus::NotMcap, "not an MCAP file (no MCAP magic)");
    }
    std::uint8_t opcode = 0;
    std::uint64_t length = 0;
    s = readRecordHeader(kMagicSize, opcode, length);
    if (!s.ok()) {
        return s.code == McapStatus::ReadFailed
                   ? s
                   : McapStatus::failure(McapStatus::NotMcap, "not an MCAP file (no header)");
    }
    // The length limit is checked before the content is read, since readBytes() allocates the
    // whole length.
    if (opcode != HeaderOp || length > kMaxSmallRecord) {
        return McapStatus::failure(McapStatus::NotMcap,
                                   "not an MCAP file (its first record is no header)");
    }
    std::string header;
    s = readBytes(kMagicSize + kRecordHeader, length, header);
    if (!s.ok()) {
        return s;
    }
    Cursor c(header.data(), header.size());
    profile_ = c.string();
    library_ = c.string();
    if (c.failed()) {
        return McapStatus::failure(McapStatus::NotMcap, "not an MCAP file (its header is damaged)");
    }
    // The first byte after the header record, where the linear read starts and before which no
    // chunk or summary may lie. A header of 20 bytes gives 8 + 9 + 20 = 37.
    data_start_ = kMagicSize + kRecordHeader + length;

    s = readSummary();
    // Only a failing source stops the open. Any other trouble with the summary leaves the linear
    // read as the way to index the file.
    if (s.code == McapStatus::ReadFailed) {
        return s;
    }
    if (!s.ok()) {
        // Read record by record instead; the reason is kept for no one but
        // a debugger: the file is still read whole.
        summary_damage_ = s.what;
        // Parsing may have stopped half way. addSchema() and addChannel() keep the first entry of
        // an id, so leftovers would win over the records that the linear read finds.
        schemas_.clear();
        channels_.clear();
        chunks_.clear();
        summary_used_ = false;
    }
    return McapStatus::success();
}

// Ok without a summary when the file has none (cut off, or written
// without one); not Ok when it has one that fails a check.
McapStatus McapReader::readSummary() {
    // Works back from the end of the file: closing magic, footer, then the summary the footer
    // points to. summary_used_ is set only at the very end, so each early return leaves index() on
    // the linear way.
    const std::uint64_t size = source_->size();
    // The smallest tail is a footer of 29 bytes and a magic of 8. Less than 37 bytes after the
    // header cannot hold both, and the subtractions below would reach into the header.
    if (size < data_start_ + kFooterRecord + kMagicSize) {
        return McapStatus::success();
    }
    std::string tail;
    McapStatus s = readBytes(size - kFooterRecord - kMagicSize, kFooterRecord + kMagicSize, tail);
    if (!s.ok()) {
        return s;
    }
    if (std::memcmp(tail.data() + kFooterRecord, kMagic, kMagicSize) != 0) {
        return McapStatus::success();  // no closing magic: cut off
    }
    Cursor f(tail.data(), kFooterRecord);
    const auto op = static_cast<std::uint8_t>(f.uint(1));
    const std::uint64_t len = f.u64();
    const std::uint64_t summary_start = f.u64();
    const std::uint64_t offsets_start = f.u64();
    const std::uint32_t summary_crc = f.u32();
    const std::uint64_t footer_at = size - kFooterRecord - kMagicSize;
    // The footer's content is two offsets and a CRC, 29 - 9 = 20 bytes; another length means these
    // bytes are no footer.
    if (op != FooterOp || len != kFooterRecord - kRecordHeader) {
        return damaged(footer_at, "no footer before the closing magic");
    }
    if (summary_start == 0) {
        return McapStatus::success();  // written without a summary
    }
    // The summary offset section, when there is one, lies between the summary records and the
    // footer and is not parsed.
    const std::uint64_t summary_end = offsets_start != 0 ? offsets_start : footer_at;
    // Gives data_start_ <= summary_start <= summary_end <= footer_at, on which the unsigned
    // subtractions below depend.
    if (summary_start < data_start_ || summary_end > footer_at || summary_start > summary_end) {
        return damaged(footer_at, "the footer's summary offsets lie outside the file");
    }
    // Checked before the read, because the summary is held in memory whole.
    if (footer_at - summary_start > options_.max_summary_bytes) {
        return McapStatus::failure(McapStatus::TooLarge, "the summary is larger than the limit");
    }
    std::string summary;
    // Reads up to the footer and not just to summary_end, since the CRC covers the offset section
    // as well.
    s = readBytes(summary_start, footer_at - summary_start, summary);
    if (!s.ok()) {
        return s;
    }
    // Zero means that the writer gave no CRC.
    if (summary_crc != 0) {
        Crc32 crc;
        crc.update(summary.data(), summary.size());
        // The CRC goes on through the footer's opcode, length and two offsets, 25 bytes, and stops
        // before the CRC field itself.
        crc.update(tail.data(), kFooterRecord - 4);
        if (crc.value() != summary_crc) {
            return McapStatus::failure(McapStatus::CrcMismatch, "the summary's CRC does not match");
        }
    }
    McapStatus parsed = parseSummary(summary.data(), summary_end - summary_start, summary_start);
    if (!parsed.ok()) {
        return parsed;
    }
    // In file order, as index() lists the messages.
    std::stable_sort(chunks_.begin(), chunks_.end(),
                     [](const ChunkInfo& a, const ChunkInfo& b) { return a.offset < b.offset; });
    summary_used_ = true;
    return McapStatus::success();
}

// Walks the records of the summary and fills the schema, channel and chunk tables. at_offset is
// the file position of data and serves only the error texts. On failure, entries already added
// stay, and open() clears them.
McapStatus McapReader::parseSummary(const char* data, std::uint64_t size, std::uint64_t at_offset) {
    Cursor c(data, static_cast<std::size_t>(size));
    while (c.left() > 0) {
        // What has been consumed so far is size less what is left: 30 bytes into a summary that
        // starts at 5000 gives 5030.
        const std::uint64_t rec_at = at_offset + (size - c.left());
        const auto opcode = static_cast<std::uint8_t>(c.uint(1));
        const std::uint64_t length = c.u64();
        if (c.failed() || length > c.left()) {
            return damaged(rec_at, "a summary record runs past the summary");
        }
        const char* content = c.here();
        // Called only to step past the content. The pointer taken just before stays good, as it
        // points into data and not into the copy.
        c.take(length);
        bool ok = true;
        if (opcode == SchemaOp) {
            ok = addSchema(content, static_cast<std::size_t>(length));
        } else if (opcode == ChannelOp) {
            ok = addChannel(content, static_cast<std::size_t>(length));
        } else if (opcode == StatisticsOp) {
            Cursor r(content, static_cast<std::size_t>(length));
            // The statistics record begins with the file's message count, which index() compares
            // with the number of messages it listed.
            summary_messages_ = r.u64();
            summary_statistics_ = !r.failed();
            ok = summary_statistics_;
        } else if (opcode == ChunkIndexOp) {
            McapStatus s = addChunkIndex(content, static_cast<std::size_t>(length), rec_at);
            if (!s.ok()) {
                return s;
            }
        }
        if (!ok) {
            return damaged(
                rec_at, "a summary record (opcode " + std::to_string(opcode) + ") does not parse");
        }
    }
    return McapStatus::success();
}

// Turns one chunk index into an entry of chunks_. Where the chunk lies comes from the index; its
// sizes, CRC and compression are read from the chunk itself, so a summary that disagrees with the
// data is noticed when the file is opened.
McapStatus McapReader::addChunkIndex(const char* data, std::size_t size, std::uint64_t at_offset) {
    Cursor r(data, size);
    ChunkInfo info;
    r.u64();  // message start and end time: the message indexes give them
    r.u64();
    info.offset = r.u64();
    // The whole record's length, opcode and length included.
    const std::uint64_t chunk_length = r.u64();
    // A map from channel id to the position of that channel's message index, 2 + 8 bytes an entry.
    Cursor offsets = r.block();
    std::uint64_t first_index = 0;
    while (!offsets.failed() && offsets.left() > 0) {
        offsets.u16();
        const std::uint64_t o = offsets.u64();
        // Finds the lowest position, with 0 standing for none seen yet: 1700, then 1500, then 1900
        // leaves 1500.
        first_index = first_index == 0 ? o : std::min(first_index, o);
    }
    info.index_length = r.u64();
    r.string();  // compression, sizes: the chunk's own header gives them
    r.u64();
    r.u64();
    if (r.failed() || offsets.failed()) {
        return damaged(at_offset, "a chunk index does not parse");
    }
    // Keeps the subtraction of kRecordHeader below from wrapping round to a huge length.
    if (chunk_length < kRecordHeader) {
        return damaged(at_offset, "a chunk index gives a chunk shorter than a record");
    }
    // The indexes follow their chunk: those of another place are not
    // trusted, the chunk is walked instead.
    const std::uint64_t after = info.offset + chunk_length;
    // A chunk at 1000 of 500 bytes ends at 1500, so its lowest message index must start at 1500.
    // Otherwise index_offset becomes 0, which makes indexFromSummary() walk the chunk.
    info.index_offset = info.index_length > 0 && first_index == after ? after : 0;
    McapStatus s = parseChunkHeader(info.offset, chunk_length - kRecordHeader, info);
    if (s.ok()) {
        chunks_.push_back(info);
    }
    return s;
}

// Fills info from the chunk's own header and checks it against the length the caller expects,
// without reading the packed records. Both the summary and the linear read come through here, so
// entries of chunks_ have passed the same checks and limits.
McapStatus McapReader::parseChunkHeader(std::uint64_t offset, std::uint64_t length,
                                        ChunkInfo& info) {
    const std::uint64_t content = offset + kRecordHeader;
    if (offset < data_start_ || content > source_->size() || length > source_->size() - content) {
        return McapStatus::failure(McapStatus::Truncated, "the file is cut off: the chunk " +
                                                              at(offset) + " runs past its end");
    }
    // The record's header and the chunk's fields in one read.
    std::string head;
    // Reads at most 104 bytes of content: 40 of fixed fields and 64 for the compression name. In a
    // larger chunk a longer name makes the cursor fail and the chunk count as damaged.
    McapStatus s = readBytes(offset, kRecordHeader + std::min(length, kMaxChunkHeader), head);
    if (!s.ok()) {
        return s;
    }
    Cursor c(head.data(), head.size());
    const auto opcode = static_cast<std::uint8_t>(c.uint(1));
    const std::uint64_t record_length = c.u64();
    c.u64();
    c.u64();
    info.offset = offset;
    info.size = c.u64();
    info.crc = c.u32();
    info.compression = c.string();
    info.packed_size = c.u64();
    // The cursor stands at the first packed byte, so the bytes consumed, record header included,
    // give its file position.
    info.records_offset = offset + (head.size() - c.left());
    if (opcode != ChunkOp || record_length != length || c.failed()) {
        return damaged(offset, "a chunk does not parse");
    }
    // With the name "lz4" the fields take 8 + 8 + 8 + 4 + 4 + 3 + 8 = 43 bytes, so a content of
    // 1000 must hold 957 packed bytes. The check comes after that for a failed cursor, whose
    // position would mean nothing.
    if (info.packed_size != length - (info.records_offset - content)) {
        return damaged(offset, "a chunk's records do not fill it");
    }
    // Both sizes are limited here because loadChunk() later allocates by them.
    if (info.size > options_.max_chunk_bytes || info.packed_size > options_.max_chunk_bytes) {
        return McapStatus::failure(McapStatus::TooLarge,
                                   "a chunk " + at(offset) + " is larger than the limit (" +
                                       std::to_string(std::max(info.size, info.packed_size)) +
                                       " bytes)");
    }
    return McapStatus::success();
}

// False means only that the record does not parse. Id 0 and an id already known are passed over
// with true, as the same schema may stand in the summary, the data and several chunks.
bool McapReader::addSchema(const char* data, std::size_t size) {
    Cursor c(data, size);
    Schema s;
    s.id = c.u16();
    s.name = c.string();
    s.encoding = c.string();
    s.data = c.string();
    if (c.failed()) {
        return false;
    }
    if (s.id != 0 && schema(s.id) == nullptr) {
        schemas_.push_back(std::move(s));
    }
    return true;
}

// Keeps the first channel of an id, like addSchema(), and does not check that its schema is known.
// Of metadata keys that occur twice, the last value stays.
bool McapReader::addChannel(const char* data, std::size_t size) {
    Cursor c(data, size);
    Channel ch;
    ch.id = c.u16();
    ch.schema_id = c.u16();
    ch.topic = c.string();
    ch.message_encoding = c.string();
    Cursor meta = c.block();
    while (!meta.failed() && meta.left() > 0) {
        std::string key = meta.string();
        ch.metadata[key] = meta.string();
    }
    // c tells of the fixed fields and the length of the metadata block, meta of the pairs inside
    // it; either alone would miss the other's failure.
    if (c.failed() || meta.failed()) {
        return false;
    }
    if (channel(ch.id) == nullptr) {
        channels_.push_back(std::move(ch));
    }
    return true;
}

// The result points into schemas_, which open() clears and addSchema() may grow: use it at once
// and do not keep it. Null when the id is unknown, 0 included, as addSchema() does not store that
// id.
const McapReader::Schema* McapReader::schema(std::uint16_t id) const {
    for (const Schema& s : schemas_) {
        if (s.id == id) {
            return &s;
        }
    }
    return nullptr;
}

const McapReader::Channel* McapReader::channel(std::uint16_t id) const {
    for (const Channel& c : channels_) {
        if (c.id == id) {
            return &c;
        }
    }
    return nullptr;
}

// On failure refs keeps what was listed before the trouble, so that a caller can still use the
// whole part of a file that is cut off or damaged.
McapStatus McapReader::index(std::vector<MessageRef>& refs, const Progress& progress) {
    refs.clear();
    if (source_ == nullptr) {
        return McapStatus::failure(McapStatus::ReadFailed, "no file is open");
    }
    if (summary_used_) {
        McapStatus s = indexFromSummary(refs, progress);
        // A summary that misses messages (those outside chunks, which no
        // chunk index lists) or fails on reading: read record by record.
        if (s.ok() && (!summary_statistics_ || refs.size() == summary_messages_)) {
            return s;
        }
        // The linear read lists messages and numbers chunks anew, so entries from the summary
        // would otherwise appear twice. Schemas and channels stay, since adding them again does
        // nothing.
        refs.clear();
        chunks_.clear();
        summary_used_ = false;
    }
    return indexLinear(refs, progress);
}

// Lists each chunk by the message indexes behind it, which costs no unpacking, and walks the
// unpacked chunk only when those are missing or refused. Going through chunks_ in file order puts
// refs in file order too.
McapStatus McapReader::indexFromSummary(std::vector<MessageRef>& refs, const Progress& progress) {
    std::uint64_t reported = 0;
    for (std::uint32_t i = 0; i < chunks_.size(); ++i) {
        const ChunkInfo& info = chunks_[i];
        std::uint64_t end = 0;
        const bool indexed =
            info.index_offset != 0 &&
            readMessageIndexes(info.index_offset, info.index_length, i, refs, &end);
        if (!indexed) {
            McapStatus s = walkChunk(i, &refs);
            if (!s.ok()) {
                return s;
            }
        }
        // chunks_ is sorted by offset, so this difference does not go below zero.
        if (progress && info.offset - reported >= kProgressStep) {
            reported = info.offset;
            if (!progress(info.offset, source_->size())) {
                return McapStatus::success();
            }
        }
    }
    return McapStatus::success();
}

// Adds the messages of one chunk from its message index records. False leaves refs as it was, so
// that the caller can walk the chunk without listing a message twice.
bool McapReader::readMessageIndexes(std::uint64_t offset, std::uint64_t length, std::uint32_t chunk,
                                    std::vector<MessageRef>& refs, std::uint64_t* end) {
    if (length > kMaxIndexBytes || length == 0) {
        return false;
    }
    std::string bytes;
    if (!readBytes(offset, length, bytes).ok()) {
        return false;
    }
    const std::size_t before = refs.size();
    Cursor c(bytes.data(), bytes.size());
    const std::uint64_t size = chunks_[chunk].size;
    while (c.left() > 0) {
        const auto opcode = static_cast<std::uint8_t>(c.uint(1));
        const std::uint64_t len = c.u64();
        if (c.failed() || opcode != MessageIndexOp || len > c.left()) {
            break;
        }
        Cursor r(c.here(), static_cast<std::size_t>(len));
        c.take(len);
        const std::uint16_t channel_id = r.u16();
        Cursor entries = r.block();
        // A channel not known yet may be defined inside the chunk. Refusing the index makes the
        // caller unpack the chunk, and walkChunk() then picks up that channel record.
        if (r.failed() || channel(channel_id) == nullptr) {
            refs.resize(before);
            return false;
        }
        // An entry is a log time and an offset, 8 bytes each.
        while (entries.left() >= 16) {
            MessageRef ref;
            ref.log_time = entries.u64();
            ref.offset = entries.u64();
            ref.channel_id = channel_id;
            ref.chunk = chunk;
            // Offsets count from the start of the unpacked records, so one at or past the unpacked
            // size cannot belong to this chunk.
            if (ref.offset >= size) {
                refs.resize(before);
                return false;
            }
            refs.push_back(ref);
        }
    }
    // Within a chunk a message index lists its channel's messages in time
    // order; the messages of several channels go back into file order.
    std::stable_sort(refs.begin() + static_cast<std::ptrdiff_t>(before), refs.end(),
                     [](const MessageRef& a, const MessageRef& b) { return a.offset < b.offset; });
    *end = offset + length - c.left();
    return true;
}

// Keeps one unpacked chunk in held_. Messages asked for in file order unpack each chunk once;
// jumping between two chunks unpacks one again at each change.
McapStatus McapReader::loadChunk(std::uint32_t chunk) {
    if (chunk == held_chunk_) {
        return McapStatus::success();
    }
    if (chunk >= chunks_.size()) {
        return McapStatus::failure(McapStatus::Damaged, "no chunk " + std::to_string(chunk));
    }
    // From here held_ may be overwritten. Marking it as empty first keeps a failed read, unpacking
    // or CRC check from leaving bytes that a later call would take for a good chunk.
    held_chunk_ = MessageRef::kNoChunk;
    const ChunkInfo& info = chunks_[chunk];
    McapStatus s = readBytes(info.records_offset, info.packed_size, scratch_);
    if (!s.ok()) {
        return s;
    }
    s = ChunkDecompression::decompress(info.compression, scratch_.data(), scratch_.size(),
                                       static_cast<std::size_t>(info.size), held_);
    if (!s.ok()) {
        s.what += " (the chunk " + at(info.offset) + ")";
        return s;
    }
    // The CRC is that of the unpacked records; zero stands for none given.
    if (options_.check_crcs && info.crc != 0 && Crc32::of(held_.data(), held_.size()) != info.crc) {
        return McapStatus::failure(McapStatus::CrcMismatch,
                                   "the chunk " + at(info.offset) + " fails its CRC");
    }
    held_chunk_ = chunk;
    return McapStatus::success();
}

// Unpacks a chunk and goes through its records, adding schemas and channels and, when refs is not
// null, the messages. On failure refs is cut back to its old length, while schemas and channels
// found on the way stay.
McapStatus McapReader::walkChunk(std::uint32_t chunk, std::vector<MessageRef>* refs) {
    McapStatus s = loadChunk(chunk);
    if (!s.ok()) {
        return s;
    }
    const std::size_t before = refs ? refs->size() : 0;
    Cursor c(held_.data(), held_.size());
    while (c.left() > 0) {
        // The position of the record's opcode within the unpacked bytes, the same measure that
        // message indexes use and message() expects.
        const std::uint64_t rec_at = held_.size() - c.left();
        const auto opcode = static_cast<std::uint8_t>(c.uint(1));
        const std::uint64_t length = c.u64();
        if (c.failed() || length > c.left()) {
            if (refs) {
                refs->resize(before);
            }
            return damaged(chunks_[chunk].offset,
                           "a record inside the chunk runs past its end, the chunk");
        }
        const char* content = c.here();
        c.take(length);
        bool ok = true;
        if (opcode == SchemaOp) {
            ok = addSchema(content, static_cast<std::size_t>(length));
        } else if (opcode == ChannelOp) {
            ok = addChannel(content, static_cast<std::size_t>(length));
        } else if (opcode == MessageOp && refs != nullptr) {
            Cursor m(content, static_cast<std::size_t>(length));
            MessageRef ref;
            ref.channel_id = m.u16();
            m.u32();
            ref.log_time = m.u64();
            // Not kept, but reading the publish time makes a message shorter than 2 + 4 + 8 + 8 =
            // 22 bytes fail here.
            m.u64();
            ref.chunk = chunk;
            ref.offset = rec_at;
            ok = !m.failed();
            if (ok) {
                refs->push_back(ref);
            }
        }
        if (!ok) {
            if (refs) {
                refs->resize(before);
            }
            return damaged(chunks_[chunk].offset,
                           "a record (opcode " + std::to_string(opcode) +
                               ") inside the chunk does not parse, the chunk");
        }
    }
    return McapStatus::success();
}

// Steps from record to record by their lengths from the end of the header. Success means that the
// end of the data and a closing magic were found, or that progress ended the read. Other endings
// are failures, with refs holding what was listed before them.
McapStatus McapReader::indexLinear(std::vector<MessageRef>& refs, const Progress& progress) {
    std::uint64_t offset = data_start_;
    std::uint64_t reported = 0;
    const std::uint64_t size = source_->size();
    while (offset < size) {
        if (progress && offset - reported >= kProgressStep) {
            reported = offset;
            if (!progress(offset, size)) {
                return McapStatus::success();
            }
        }
        std::uint8_t opcode = 0;
        std::uint64_t length = 0;
        McapStatus s = readRecordHeader(offset, opcode, length);
        if (!s.ok()) {
            std::string magic;
            // The 8 bytes of the magic are fewer than the 9 of a record header, so at this spot
            // readRecordHeader() reports Truncated although the file is closed properly.
            if (s.code == McapStatus::Truncated && size - offset == kMagicSize &&
                readBytes(offset, kMagicSize, magic).ok() &&
                std::memcmp(magic.data(), kMagic, kMagicSize) == 0) {
                return McapStatus::success();  // the closing magic without a footer
            }
            return s;
        }
        if (opcode == DataEndOp || opcode == FooterOp) {
            // Every message was read, but a file cut in its summary is no
            // whole file (indexed readers refuse it): that is told too.
            std::string magic;
            if (size - offset < kMagicSize ||
                !readBytes(size - kMagicSize, kMagicSize, magic).ok() ||
                std::memcmp(magic.data(), kMagic, kMagicSize) != 0) {
                return McapStatus::failure(McapStatus::Truncated,
                                           "the file is cut off in its summary, after the end "
                                           "of its data (every message is whole; readers that "
                                           "need the summary refuse it)");
            }
            return McapStatus::success();
        }
        // The record behind this one. indexRecord() may move next further on when it has also used
        // the message indexes after a chunk.
        std::uint64_t next = offset + kRecordHeader + length;
        s = indexRecord(opcode, offset, length, refs, next);
        if (!s.ok()) {
            return s;
        }
        // next is at least 9 bytes beyond offset, even for an empty record, so the loop comes to
        // an end.
        offset = next;
    }
    // Between two records, but before the data end: cut off all the same.
    return McapStatus::failure(McapStatus::Truncated,
                               "the file is cut off: it ends " + at(offset) +
                                   ", after a whole record, without the end of its data");
}

// Handles one record outside chunks. length must come from readRecordHeader(), which has checked
// it against the file, and next must already hold the following record's position, as only a chunk
// changes it.
McapStatus McapReader::indexRecord(std::uint8_t opcode, std::uint64_t offset, std::uint64_t length,
                                   std::vector<MessageRef>& refs, std::uint64_t& next) {
    const std::uint64_t content = offset + kRecordHeader;
    if (opcode == SchemaOp || opcode == ChannelOp) {
        if (length > kMaxSmallRecord) {
            return McapStatus::failure(
                McapStatus::TooLarge,
                "a schema or channel record " + at(offset) + " is larger than the limit");
        }
        std::string bytes;
        McapStatus s = readBytes(content, length, bytes);
        if (!s.ok()) {
            return s;
        }
        const bool ok = opcode == SchemaOp ? addSchema(bytes.data(), bytes.size())
                                           : addChannel(bytes.data(), bytes.size());
        return ok ? s : damaged(offset, "a schema or channel record does not parse");
    }
    if (opcode == MessageOp) {
        if (length < 2 + 4 + 8 + 8) {
            return damaged(offset, "a message record is too short");
        }
        if (length > options_.max_chunk_bytes) {
            return McapStatus::failure(McapStatus::TooLarge,
                                       "a message " + at(offset) + " is larger than the limit");
        }
        std::string head;
        // Only the first 14 bytes are read, up to the log time; the payload waits until message()
        // is called.
        McapStatus s = readBytes(content, 2 + 4 + 8, head);
        if (!s.ok()) {
            return s;
        }
        Cursor m(head.data(), head.size());
        MessageRef ref;
        ref.channel_id = m.u16();
        m.u32();
        ref.log_time = m.u64();
        // For a message outside chunks the offset is a position in the file, not in unpacked
        // records. message() tells the two apart by ref.chunk.
        ref.offset = offset;
        refs.push_back(ref);
        return s;
    }
    if (opcode == ChunkOp) {
        return indexChunk(offset, length, refs, next);
    }
    return McapStatus::success();  // attachments, metadata, indexes: not needed
}

// Lists the messages of a chunk met in the linear read, from the message indexes behind it when
// they can be used, else by unpacking it. On the first way next moves past those indexes, so they
// are not visited again.
McapStatus McapReader::indexChunk(std::uint64_t offset, std::uint64_t length,
                                  std::vector<MessageRef>& refs, std::uint64_t& next) {
    ChunkInfo info;
    McapStatus s = parseChunkHeader(offset, length, info);
    if (!s.ok()) {
        return s;
    }
    // The number is taken before the entry is added, so it is the position of info in chunks_; the
    // calls below look the chunk up by it.
    const auto chunk = static_cast<std::uint32_t>(chunks_.size());
    chunks_.push_back(info);
    // The message indexes that follow the chunk, when they are whole and
    // name only channels known so far: the chunk is not unpacked.
    const std::uint64_t after = offset + kRecordHeader + length;
    std::uint64_t probe = after;
    while (probe + kRecordHeader <= source_->size()) {
        std::uint8_t op = 0;
        std::uint64_t len = 0;
        // Ends the run at the first record of another type or one that is cut off. The outer loop
        // meets that record again and judges it.
        if (!readRecordHeader(probe, op, len).ok() || op != MessageIndexOp) {
            break;
        }
        probe += kRecordHeader + len;
    }
    std::uint64_t index_end = after;
    // The indexes count only when there is at least one and reading them ends exactly where the
    // run does.
    if (probe > after && readMessageIndexes(after, probe - after, chunk, refs, &index_end) &&
        index_end == probe) {
        next = probe;
        return s;
    }
    s = walkChunk(chunk, &refs);
    if (!s.ok()) {
        // Without its entry the number of this chunk is free for the next one. held_chunk_ may
        // already carry that number, as unpacking can succeed before the walk fails, so it is
        // cleared too.
        chunks_.pop_back();
        held_chunk_ = MessageRef::kNoChunk;
    }
    return s;
}

// Reads one message into out, from the held chunk or straight from the file. ref must come from
// index() on the file now open. Its record is checked again here, since a message index can point
// anywhere.
McapStatus McapReader::message(const MessageRef& ref, Message& out) {
    const char* data = nullptr;
    std::uint64_t room = 0;
    std::string record;
    if (ref.chunk != MessageRef::kNoChunk) {
        McapStatus s = loadChunk(ref.chunk);
        if (!s.ok()) {
            return s;
        }
        // The first test keeps the subtraction in the second from wrapping; together they leave
        // room for at least a record header.
        if (ref.offset > held_.size() || held_.size() - ref.offset < kRecordHeader) {
            return damaged(chunks_[ref.chunk].offset, "a message index points outside the chunk");
        }
        data = held_.data() + ref.offset;
        room = held_.size() - ref.offset;
    } else {
        std::uint8_t opcode = 0;
        std::uint64_t length = 0;
        McapStatus s = readRecordHeader(ref.offset, opcode, length);
        if (!s.ok()) {
            return s;
        }
        // The limit comes before readBytes(), which allocates the whole record.
        if (length > options_.max_chunk_bytes) {
            return McapStatus::failure(McapStatus::TooLarge,
                                       "a message " + at(ref.offset) + " is larger than the limit");
        }
        s = readBytes(ref.offset, kRecordHeader + length, record);
        if (!s.ok()) {
            return s;
        }
        data = record.data();
        room = record.size();
    }
    // Both ways meet here with data at the record's opcode and room up to the end of the chunk or
    // the record, so one set of checks serves them.
    Cursor c(data, static_cast<std::size_t>(room));
    const auto opcode = static_cast<std::uint8_t>(c.uint(1));
    const std::uint64_t length = c.u64();
    // The length is held against the bytes left and the 22 of fixed fields, so the reads from m
    // below cannot fail.
    if (opcode != MessageOp || length > c.left() || length < 2 + 4 + 8 + 8) {
        return McapStatus::failure(McapStatus::Damaged, "a message index points at no message");
    }
    Cursor m(c.here(), static_cast<std::size_t>(length));
    out.channel_id = m.u16();
    out.sequence = m.u32();
    out.log_time = m.u64();
    out.publish_time = m.u64();
    // What follows the fixed fields is the payload: a record of 122 bytes holds 100 of it. It is
    // copied, so out stays good when another chunk is loaded.
    out.data.assign(m.here(), m.left());
    // out is filled by now, so after this failure it holds the other channel's message and must
    // not be used.
    if (out.channel_id != ref.channel_id) {
        return McapStatus::failure(McapStatus::Damaged,
                                   "a message index names another channel than its message");
    }
    return McapStatus::success();
}

}  // namespace vlo
