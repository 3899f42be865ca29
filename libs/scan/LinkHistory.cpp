/*
 * Keeps the latest link snapshots in a ring and turns neighbouring pairs into rates per second.
 * Adding overwrites the oldest entry once the ring is full, and a snapshot whose counters went
 * back empties the ring first, so no interval spans a reset. Reading goes through at(), which maps
 * an age to a place in the ring.
 */
#include "scan/LinkHistory.h"

namespace vlo {

namespace {

// The test keeps the unsigned difference from wrapping to a huge number. It still matters after
// wentBack, which compares only the total of the rejected replies: one reason may fall while the
// total grows, and its rate is then 0.
double perSecond(std::uint64_t now, std::uint64_t before, double seconds) {
    return now >= before ? static_cast<double>(now - before) / seconds : 0.0;
}

// Counters that only grow while one connection lasts; any going back means
// they were reset.
bool wentBack(const LinkStats& now, const LinkStats& before) {
    return now.bytes_in < before.bytes_in || now.bytes_out < before.bytes_out ||
           now.replies < before.replies || now.scans < before.scans ||
           now.rejected.total() < before.rejected.total() || now.dropped < before.dropped ||
           now.host_time_ns < before.host_time_ns;
}

}  // namespace

// At least 2 slots, because a rate needs two snapshots; it also keeps the modulo by the ring's
// size from dividing by zero.
LinkHistory::LinkHistory(std::size_t capacity) : ring_(capacity < 2 ? 2 : capacity) {}

void LinkHistory::add(const LinkStats& snapshot) {
    if (size_ > 0 && wentBack(snapshot, latest())) {
        clear();
    }
    ring_[next_] = snapshot;
    next_ = (next_ + 1) % ring_.size();
    if (size_ < ring_.size()) {
        ++size_;
    }
}

// The old snapshots stay in the ring but cannot be reached, since size_ bounds every read.
void LinkHistory::clear() {
    next_ = 0;
    size_ = 0;
}

// Expects i < size_. A full ring of 4 with next_ = 1 has its oldest entry at (1 + 4 - 4) % 4 = 1,
// the slot to be overwritten next. Adding the ring's size before subtracting keeps the unsigned
// result from going below zero.
const LinkStats& LinkHistory::at(std::size_t i) const {
    const std::size_t oldest = (next_ + ring_.size() - size_) % ring_.size();
    return ring_[(oldest + i) % ring_.size()];
}

LinkStats LinkHistory::latest() const {
    return size_ == 0 ? LinkStats() : at(size_ - 1);
}

std::vector<LinkHistory::Rates> LinkHistory::rates() const {
    std::vector<Rates> out;
    if (size_ < 2) {
        return out;
    }
    out.reserve(size_ - 1);
    for (std::size_t i = 1; i < size_; ++i) {
        const LinkStats& a = at(i - 1);
        const LinkStats& b = at(i);
        Rates r;
        r.host_time_ns = b.host_time_ns;
        r.seconds = static_cast<double>(b.host_time_ns - a.host_time_ns) / 1e9;
        // Also guards the divisions below. A skipped pair leaves no entry, so the result can be
        // shorter than size() - 1; use host_time_ns, not the index, to place a rate in time.
        if (r.seconds <= 0) {
            continue;  // two snapshots at one instant say nothing per second
        }
        r.bytes_in = perSecond(b.bytes_in, a.bytes_in, r.seconds);
        r.bytes_out = perSecond(b.bytes_out, a.bytes_out, r.seconds);
        r.replies = perSecond(b.replies, a.replies, r.seconds);
        r.scans = perSecond(b.scans, a.scans, r.seconds);
        r.rejected = perSecond(b.rejected.total(), a.rejected.total(), r.seconds);
        r.checksum = perSecond(b.rejected.checksum, a.rejected.checksum, r.seconds);
        r.echo = perSecond(b.rejected.echo, a.rejected.echo, r.seconds);
        r.status = perSecond(b.rejected.status, a.rejected.status, r.seconds);
        r.alphabet = perSecond(b.rejected.alphabet, a.rejected.alphabet, r.seconds);
        r.length = perSecond(b.rejected.length, a.rejected.length, r.seconds);
        r.dropped = perSecond(b.dropped, a.dropped, r.seconds);
        // Percentiles are copied from the later snapshot, as they cover the whole run and cannot
        // be subtracted like counters.
        r.reply_ms_p50 = b.reply_ms_p50;
        r.reply_ms_p99 = b.reply_ms_p99;
        out.push_back(r);
    }
    return out;
}

}  // namespace vlo
