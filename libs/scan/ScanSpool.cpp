/*
 * Turns each scan into one binary record, appends it to a temporary file and reads records back by
 * index. onScan() builds a record with the put functions and notes its place in entries_; finish()
 * sorts that index by time and leaves the records where they are; scan() seeks to a record and
 * decodes it with Reader. A record carries no tags or version, so the write order in onScan() and
 * the read order in scan() must change together. The first write error stays in error_ and ends
 * the storing.
 */
#include "scan/ScanSpool.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace vlo {

namespace {

// Lowest byte first, whatever the machine's byte order: 0x1234 in 2 bytes is written as 34 12.
// Bits above the given width are dropped.
void putInt(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

void putString(std::string& out, const std::string& s) {
    putInt(out, s.size(), 4);
    out += s;
}

// Going through int32 keeps the sign in 4 bytes: -5 is stored as 0xFFFFFFFB and i32() gives -5
// again. Where long has 64 bits, 3000000000 becomes 2147483647.
std::uint32_t clamp32(long v) {
    const long lo = std::numeric_limits<std::int32_t>::min();
    const long hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::min(hi, std::max(lo, v))));
}

void putValues(std::string& out, const std::vector<long>& values) {
    putInt(out, values.size(), 4);
    for (const long v : values) {
        putInt(out, clamp32(v), 4);
    }
}

// Reads what putInt and the others wrote; a record is trusted (the spool
// wrote it), but a short one still fails instead of reading on.
class Reader {
public:
    Reader(const std::string& data) : data_(data) {}
    bool failed() const { return failed_; }
    std::uint64_t u(int bytes) {
        // pos_ never passes the size, so the subtraction cannot wrap. Once failed, each later read
        // gives 0 or nothing, so scan() can decode the whole record and ask failed() just once.
        if (failed_ || data_.size() - pos_ < static_cast<std::size_t>(bytes)) {
            failed_ = true;
            return 0;
        }
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            v |= static_cast<std::uint64_t>(static_cast<unsigned char>(data_[pos_ + i])) << (8 * i);
        }
        pos_ += bytes;
        return v;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(u(4))); }
    std::string string() {
        const std::size_t n = u(4);
        if (failed_ || data_.size() - pos_ < n) {
            failed_ = true;
            return {};
        }
        std::string s = data_.substr(pos_, n);
        pos_ += n;
        return s;
    }
    void values(std::vector<long>& out) {
        const std::size_t n = u(4);
        // Checked by division before resize(), so a bad count neither overflows nor allocates:
        // with 10 bytes left at most 2 values fit, and a count of 3 fails.
        if (failed_ || (data_.size() - pos_) / 4 < n) {
            failed_ = true;
            return;
        }
        out.resize(n);
        for (long& v : out) {
            v = i32();
        }
    }

private:
    const std::string& data_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

}  // namespace

ScanSpool::ScanSpool() {
    file_ = std::tmpfile();
    if (file_ == nullptr) {
        error_ = std::string("cannot make a temporary file: ") + std::strerror(errno);
    }
}

ScanSpool::~ScanSpool() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void ScanSpool::onScan(const ScanPtr& scan) {
    if (file_ == nullptr || !error_.empty()) {
        return;
    }
    const Scan& s = *scan;
    record_.clear();
    putString(record_, s.sensor_id);
    putInt(record_, s.sequence, 8);
    putInt(record_, static_cast<std::uint64_t>(s.host_time_ns), 8);
    putInt(record_, static_cast<std::uint64_t>(s.sensor_time_ms), 8);
    const ScanGeometry& g = s.geometry;
    putString(record_, g.model);
    for (const std::int32_t v : {g.min_distance, g.max_distance, g.steps_per_revolution,
                                 g.first_step, g.last_step, g.front_step, g.scan_rpm}) {
        putInt(record_, static_cast<std::uint32_t>(v), 4);
    }
    const ScanSettings& st = s.settings;
    putInt(record_, st.mode, 1);
    for (const std::int32_t v :
         {st.first_step, st.last_step, st.cluster, st.frame_skips, st.scan_count}) {
        putInt(record_, static_cast<std::uint32_t>(v), 4);
    }
    putValues(record_, s.ranges);
    putValues(record_, s.intensities);
    if (std::fseek(file_, static_cast<long>(end_), SEEK_SET) != 0 ||
        std::fwrite(record_.data(), 1, record_.size(), file_) != record_.size()) {
        error_ = std::string("writing the temporary file failed: ") + std::strerror(errno);
        return;
    }
    const auto known = std::find(sensor_ids_.begin(), sensor_ids_.end(), s.sensor_id);
    // Taken before the push_back: for an unknown id the difference is the size of the list, the
    // very place the id is about to get. With two ids known, a third gets 2.
    const auto sensor = static_cast<std::uint32_t>(known - sensor_ids_.begin());
    if (known == sensor_ids_.end()) {
        sensor_ids_.push_back(s.sensor_id);
    }
    // Added only after the full write, so the index never names a half-written record.
    entries_.push_back({s.host_time_ns, end_, static_cast<std::uint32_t>(record_.size()), sensor});
    end_ += record_.size();
}

void ScanSpool::onEnd(const ScanFailure& failure) {
    std::lock_guard<std::mutex> lock(end_lock_);
    ended_ = true;
    end_failure_ = failure;
    end_changed_.notify_all();
}

ScanFailure ScanSpool::waitForEnd() {
    std::unique_lock<std::mutex> lock(end_lock_);
    // ended_ stays set, so a wait that begins after onEnd() returns at once; the predicate also
    // covers spurious wakeups.
    end_changed_.wait(lock, [this] { return ended_; });
    return end_failure_;
}

bool ScanSpool::finish() {
    // Stable, so scans with the same time stay in the order they arrived. From here on an index
    // means a place in time, not in arrival.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.time_ns < b.time_ns; });
    // fwrite() may only have filled the stdio buffer, so a full disk can show up first here. An
    // earlier error is kept as the cause.
    if (file_ != nullptr && std::fflush(file_) != 0 && error_.empty()) {
        error_ = std::string("writing the temporary file failed: ") + std::strerror(errno);
    }
    return error_.empty();
}

ScanPtr ScanSpool::scan(std::size_t i, std::string* error) {
    const auto fail = [error](const std::string& why) {
        if (error != nullptr) {
            *error = why;
        }
        return nullptr;
    };
    if (i >= entries_.size() || file_ == nullptr) {
        return fail("no scan " + std::to_string(i + 1));
    }
    const Entry& e = entries_[i];
    record_.resize(e.length);
    if (std::fseek(file_, static_cast<long>(e.offset), SEEK_SET) != 0 ||
        std::fread(&record_[0], 1, e.length, file_) != e.length) {
        return fail(std::string("reading the temporary file failed: ") + std::strerror(errno));
    }
    Reader r(record_);
    auto out = std::make_shared<Scan>();
    out->sensor_id = r.string();
    out->sequence = r.u(8);
    out->host_time_ns = static_cast<std::int64_t>(r.u(8));
    out->sensor_time_ms = static_cast<std::int64_t>(r.u(8));
    ScanGeometry& g = out->geometry;
    g.model = r.string();
    for (std::int32_t* v : {&g.min_distance, &g.max_distance, &g.steps_per_revolution,
                            &g.first_step, &g.last_step, &g.front_step, &g.scan_rpm}) {
        *v = r.i32();
    }
    ScanSettings& st = out->settings;
    st.mode = static_cast<ScanSettings::Mode>(r.u(1));
    for (std::int32_t* v :
         {&st.first_step, &st.last_step, &st.cluster, &st.frame_skips, &st.scan_count}) {
        *v = r.i32();
    }
    r.values(out->ranges);
    r.values(out->intensities);
    if (r.failed()) {
        return fail("scan " + std::to_string(i + 1) + " in the temporary file is damaged");
    }
    return out;
}

}  // namespace vlo
