/*
 * Plays an archive on one delivery thread, run(), which the controls steer through fields guarded
 * by lock_. seekIndex() and step() only leave a request in move_to_ and wake the thread; run()
 * carries it out and restarts the pace with rebase(). Without a request it waits until scan next_
 * is due, then delivers it. Scans are read and sinks called with lock_ released, so a slow sink
 * does not block the controls. load() comes before start(), and a started player needs stop()
 * before the next load().
 */
#include "scan/ScanPlayer.h"

#include <algorithm>

namespace vlo {

namespace {

double clampRate(double factor) {
    // Written as a negation so that NaN, like 0 and negative rates, gives 1.0.
    if (!(factor > 0)) {
        return 1.0;
    }
    return std::min(10.0, std::max(0.1, factor));
}

}  // namespace

ScanPlayer::ScanPlayer(const Options& options) : options_(options) {
    // historyBefore() casts this to an unsigned type, where a negative number would become a huge
    // history.
    options_.history = std::max(0, options_.history);
    rate_ = clampRate(options_.rate);
    loop_ = options_.loop;
}

ScanPlayer::~ScanPlayer() {
    stop();
}

bool ScanPlayer::load(ScanArchive* archive) {
    if (running_) {
        return false;
    }
    archive_ = archive;
    const std::size_t count = archive ? archive->size() : 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        next_ = 0;
        move_to_ = kNone;
        read_failure_.clear();
    }
    start_ns_ = count > 0 ? archive->timeNs(0) : 0;
    end_ns_ = count > 0 ? archive->timeNs(count - 1) : 0;
    position_ns_ = start_ns_.load();
    count_ = count;
    // With no scan delivered, rebase() takes its base time from the next scan, so the first one is
    // due at once.
    number_ = 0;
    at_end_ = false;
    return true;
}

std::string ScanPlayer::readFailure() const {
    std::lock_guard<std::mutex> guard(lock_);
    return read_failure_;
}

bool ScanPlayer::start() {
    if (running_) {
        return true;
    }
    if (count_ == 0) {
        // A reason set earlier says more than this general one, so it is kept.
        if (!failure().failed()) {
            setFailure({ScanFailure::FileDamaged, "no scans to play"});
        }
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

void ScanPlayer::stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Set under the lock, so run() cannot miss it between testing stopping_ and starting to
        // wait.
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    // A run that ended by itself counts as running until here, so load() refuses until stop() was
    // called.
    running_ = false;
}

void ScanPlayer::rebase(std::size_t next) {
    base_wall_ = Clock::now();
    // From the last delivered scan, the gap to the next is kept: resumed after a scan at 5.0 s,
    // one at 5.1 s follows 0.1 s later at rate 1.
    base_ns_ =
        number_ > 0 ? position_ns_.load() : (next < count_.load() ? archive_->timeNs(next) : 0);
}

bool ScanPlayer::setPaused(bool paused) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Only a real resume restarts the pace; a repeated call would otherwise put off the next
        // scan.
        if (paused_ && !paused) {
            rebase(next_);
        }
        paused_ = paused;
    }
    wake_.notify_all();
    return true;
}

bool ScanPlayer::setRate(double factor) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Without a new base, the time already played would be reckoned at the new rate and
        // playback would jump or stall.
        rebase(next_);
        rate_ = clampRate(factor);
    }
    wake_.notify_all();
    return true;
}

void ScanPlayer::setLoop(bool loop) {
    loop_ = loop;
    wake_.notify_all();
}

bool ScanPlayer::seek(std::int64_t host_time_ns) {
    if (count_ == 0) {
        return false;
    }
    return seekIndex(archive_->indexAt(host_time_ns));
}

bool ScanPlayer::seekIndex(std::size_t i) {
    if (count_ == 0) {
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A later request replaces one not yet carried out.
        move_to_ = std::min(i, count_.load() - 1);
        move_discontinuity_ = true;
        at_end_ = false;
    }
    wake_.notify_all();
    return true;
}

bool ScanPlayer::step(int count) {
    if (count_ == 0) {
        return false;
    }
    if (count == 0) {
        return true;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        paused_ = true;
        // From the scan last delivered, or the one a move still to be made
        // asked for.
        const std::size_t from = move_to_ != kNone ? move_to_ : (number_ > 0 ? number_ - 1 : 0);
        const long target = std::max(
            0L, std::min(static_cast<long>(count_.load()) - 1, static_cast<long>(from) + count));
        // number_ is 1-based, so it equals the index of the next scan: after index 4 it is 5, and
        // step(1) to index 5 needs no discontinuity.
        const bool adjacent = number_ > 0 && move_to_ == kNone &&
                              static_cast<std::size_t>(target) == number_ && count == 1;
        move_to_ = static_cast<std::size_t>(target);
        move_discontinuity_ = !adjacent;
        at_end_ = false;
    }
    wake_.notify_all();
    return true;
}

// Called without lock_, which it takes itself to note a failure. The position advances even when
// the scan cannot be read, so the pace goes on from there.
void ScanPlayer::deliver(std::size_t index) {
    std::string why;
    const ScanPtr scan = archive_->scan(index, &why);
    // Before the sinks hear of it: a sink that reads the position sees it.
    position_ns_ = archive_->timeNs(index);
    number_ = index + 1;
    if (scan) {
        publish(scan);
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (read_failure_.empty()) {
        read_failure_ = why.empty() ? "scan " + std::to_string(index + 1) + " cannot be read" : why;
    }
}

void ScanPlayer::deliverFrom(std::size_t index, bool discontinuity) {
    if (discontinuity) {
        for (const std::string& id : archive_->sensorIds()) {
            publishDiscontinuity(id);
        }
        for (const std::size_t i : historyBefore(index)) {
            deliver(i);
        }
    }
    deliver(index);
}

std::vector<std::size_t> ScanPlayer::historyBefore(std::size_t index) const {
    const std::size_t history = static_cast<std::size_t>(options_.history);
    // At least one counter, so the index clamped below is valid even when the archive lists no
    // sensors.
    std::vector<std::size_t> counts(std::max<std::size_t>(1, archive_->sensorIds().size()), 0);
    std::size_t full = 0;  // sensors whose history is complete
    std::vector<std::size_t> picked;
    // Back from the new position until every sensor has its share: the
    // index is in memory, so walking it costs no read.
    for (std::size_t i = index; i > 0 && full < counts.size() && history > 0; --i) {
        std::size_t& count = counts[std::min(archive_->sensorOf(i - 1), counts.size() - 1)];
        if (count < history) {
            picked.push_back(i - 1);
            // Counts a sensor once, as it reaches its share. With sensors A B A A B, history 1 and
            // index 5, scans 4 and 3 are picked and the walk stops.
            full += ++count == history ? 1 : 0;
        }
    }
    std::reverse(picked.begin(), picked.end());
    return picked;
}

void ScanPlayer::run() {
    std::unique_lock<std::mutex> lk(lock_);
    const std::size_t count = count_.load();
    while (!stopping_) {
        // Moves are served before the pause and end tests, so a seek or step works while paused or
        // at the end.
        if (move_to_ != kNone) {
            const std::size_t to = move_to_;
            const bool discontinuity = move_discontinuity_;
            // Cleared before unlocking, so a move requested during the delivery survives for the
            // next round.
            move_to_ = kNone;
            lk.unlock();
            deliverFrom(to, discontinuity);
            lk.lock();
            next_ = to + 1;
            rebase(next_);
            continue;
        }
        // While paused the end does not loop, so stepping onto the last scan stays there.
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
            // Needs no predicate: the loop tests every condition again after any wake-up, spurious
            // ones included.
            wake_.wait(lk);
            continue;
        }
        if (!options_.as_fast_as_possible) {
            // Never more than an hour ahead: a gap in the file is waited
            // out, a nonsense time is not waited for.
            const double ahead_ns =
                static_cast<double>(archive_->timeNs(next_) - base_ns_) / rate_.load();
            const Clock::time_point due =
                base_wall_ + std::chrono::nanoseconds(static_cast<std::int64_t>(
                                 std::max(0.0, std::min(ahead_ns, 3.6e12))));
            if (Clock::now() < due) {
                // A control call ends this wait early, and the due time is then worked out again
                // from the new base or rate.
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
    // Sent unlocked and with reason None, both after stop() and when a run as fast as possible
    // reaches its end.
    publishEnd({});
}

}  // namespace vlo
