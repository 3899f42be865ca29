#include "mcap/McapFileSource.h"

#include <algorithm>
#include <set>
#include <utility>

namespace vlo {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

double clampRate(double factor) {
    if (!(factor > 0)) {
        return 1.0;
    }
    return std::min(10.0, std::max(0.1, factor));
}

}  // namespace

McapFileSource::McapFileSource(std::string path, Options options)
    : path_(std::move(path)), options_(std::move(options)) {
    rate_ = clampRate(options_.rate);
    loop_ = options_.loop;
    options_.history = std::max(0, options_.history);
}

McapFileSource::McapFileSource(std::string path) : McapFileSource(std::move(path), Options()) {}

McapFileSource::~McapFileSource() {
    stop();
}

bool McapFileSource::open(const McapReader::Progress& progress) {
    if (running_) {
        return false;
    }
    opened_ = false;
    if (!index_.open(path_, options_.topic, options_.reader, progress)) {
        const McapStatus& s = index_.status();
        setFailure(
            {s.code == McapStatus::ReadFailed ? ScanFailure::Other : ScanFailure::FileDamaged,
             "cannot play " + path_ + ": " + s.what});
        return false;
    }
    if (index_.empty()) {
        setFailure({ScanFailure::FileDamaged,
                    "cannot play " + path_ + ": no scan in it" +
                        (index_.damage().ok() ? "" : " (" + index_.damage().what + ")")});
        return false;
    }
    setFailure({});
    {
        std::lock_guard<std::mutex> guard(lock_);
        damage_ = index_.damage().ok() ? std::string() : index_.damage().what;
        next_ = 0;
        move_to_ = kNone;
    }
    start_ns_ = index_.timeNs(0);
    end_ns_ = index_.timeNs(index_.size() - 1);
    position_ns_ = start_ns_.load();
    count_ = index_.size();
    number_ = 0;
    at_end_ = false;
    opened_ = true;
    return true;
}

std::vector<McapScanIndex::ScanChannel> McapFileSource::scanChannels() const {
    std::lock_guard<std::mutex> guard(lock_);
    return index_.scanChannels();
}

std::string McapFileSource::damage() const {
    std::lock_guard<std::mutex> guard(lock_);
    return damage_;
}

bool McapFileSource::start() {
    if (running_) {
        return true;
    }
    if (!opened_ && !open()) {
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = false;
        rebase(next_);
    }
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

void McapFileSource::stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    running_ = false;
}

void McapFileSource::rebase(std::size_t next) {
    base_wall_ = Clock::now();
    base_ns_ = number_ > 0 ? position_ns_.load() : (next < index_.size() ? index_.timeNs(next) : 0);
}

bool McapFileSource::setPaused(bool paused) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (paused_ && !paused) {
            rebase(next_);
        }
        paused_ = paused;
    }
    wake_.notify_all();
    return true;
}

bool McapFileSource::setRate(double factor) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        rebase(next_);
        rate_ = clampRate(factor);
    }
    wake_.notify_all();
    return true;
}

void McapFileSource::setLoop(bool loop) {
    loop_ = loop;
    wake_.notify_all();
}

bool McapFileSource::seek(std::int64_t host_time_ns) {
    if (!opened_) {
        return false;
    }
    return seekIndex(index_.indexAt(host_time_ns));
}

bool McapFileSource::seekIndex(std::size_t i) {
    if (!opened_) {
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        move_to_ = std::min(i, count_.load() - 1);
        move_discontinuity_ = true;
        at_end_ = false;
    }
    wake_.notify_all();
    return true;
}

bool McapFileSource::step(int count) {
    if (!opened_ || count == 0) {
        return opened_;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        paused_ = true;
        // From the scan last delivered (or asked for).
        const std::size_t from = move_to_ != kNone ? move_to_ : (number_ > 0 ? number_ - 1 : 0);
        const long target = std::max(
            0L, std::min(static_cast<long>(count_.load()) - 1, static_cast<long>(from) + count));
        const bool adjacent = number_ > 0 && move_to_ == kNone &&
                              static_cast<std::size_t>(target) == number_ && count > 0;
        move_to_ = static_cast<std::size_t>(target);
        move_discontinuity_ = !adjacent;
        at_end_ = false;
    }
    wake_.notify_all();
    return true;
}

void McapFileSource::deliver(std::size_t index) {
    std::string why;
    const ScanPtr scan = index_.scan(index, &why);
    // Before the sinks hear of it: a sink that reads the position sees it.
    position_ns_ = index_.timeNs(index);
    number_ = index + 1;
    if (scan) {
        publish(scan);
    }
    if (!scan) {
        std::lock_guard<std::mutex> guard(lock_);
        if (damage_.empty()) {
            damage_ = why;
        }
    }
}

void McapFileSource::deliverFrom(std::size_t index, bool discontinuity) {
    if (discontinuity) {
        std::set<std::string> topics;
        for (const McapScanIndex::ScanChannel& c : index_.scanChannels()) {
            if (options_.topic.empty() || c.topic == options_.topic) {
                topics.insert(c.topic);
            }
        }
        for (const std::string& topic : topics) {
            publishDiscontinuity(topic);
        }
        const std::size_t history = static_cast<std::size_t>(options_.history);
        for (std::size_t i = index > history ? index - history : 0; i < index; ++i) {
            deliver(i);
        }
    }
    deliver(index);
}

void McapFileSource::run() {
    std::unique_lock<std::mutex> lk(lock_);
    while (!stopping_) {
        if (move_to_ != kNone) {
            const std::size_t to = move_to_;
            const bool discontinuity = move_discontinuity_;
            move_to_ = kNone;
            lk.unlock();
            deliverFrom(to, discontinuity);
            lk.lock();
            next_ = to + 1;
            rebase(next_);
            continue;
        }
        const std::size_t count = index_.size();
        if (next_ >= count && !paused_) {
            if (loop_) {
                move_to_ = 0;
                move_discontinuity_ = true;
                continue;
            }
            at_end_ = true;
            if (options_.as_fast_as_possible) {
                break;
            }
        }
        if (paused_ || next_ >= count) {
            wake_.wait(lk);
            continue;
        }
        if (!options_.as_fast_as_possible) {
            const double ahead_ns =
                static_cast<double>(index_.timeNs(next_) - base_ns_) / rate_.load();
            const Clock::time_point due =
                base_wall_ + std::chrono::nanoseconds(static_cast<std::int64_t>(
                                 std::max(0.0, std::min(ahead_ns, 3.6e12))));
            if (Clock::now() < due) {
                wake_.wait_until(lk, due);
                continue;
            }
        }
        const std::size_t i = next_++;
        lk.unlock();
        deliver(i);
        lk.lock();
    }
    lk.unlock();
    publishEnd({});
}

}  // namespace vlo
