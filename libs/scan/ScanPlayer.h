#ifndef VLO_SCAN_PLAYER_H
#define VLO_SCAN_PLAYER_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scan/ScanArchive.h"
#include "scan/ScanSource.h"

namespace vlo {

// Plays the scans of an archive as a source: at their recorded pace (times
// the rate), paused, moved to any time or scan, stepped, looped, or as fast
// as the sinks take them. The playback of files and recordings
// (McapFileSource, SpooledSource), with what a timeline needs to show.
//
// A subclass fills an archive in its open() and hands it to load(); start()
// then plays from the current position on a delivery thread of the
// player's own.
//
// A seek, a step back and each loop tell every sensor's sinks
// onDiscontinuity(), then deliver the Options::history scans of each sensor
// before the new position (in time order) and the scan at it at once, also
// while paused, so that a view's persistence and statistics are as they
// were at that moment for every sensor, however their rates differ.
//
// Several sensors play together in the archive's time order: a step goes
// to the next scan of any sensor.
//
// At the last scan a player that does not loop waits there (atEnd()) for a
// seek or a step, except as fast as possible, where its run ends (onEnd).
// stop() ends the run (onEnd, reason None). A scan that cannot be read is
// passed over; readFailure() keeps the first such reason.
//
// Threads: open, start(), stop() and the controls from the owner's thread;
// the getters from any thread. Sinks are called on the delivery thread.
class ScanPlayer : public ScanSource {
public:
    struct Options {
        // Scans of each sensor delivered before the new position after a
        // seek: enough for a view's persistence. 0: only the scan at it.
        int history = 50;
        // No waiting between scans: as fast as the sinks take them.
        bool as_fast_as_possible = false;
        bool loop = false;
        double rate = 1.0;  // clamped to 0.1-10
    };

    explicit ScanPlayer(const Options& options);
    // Subclasses call stop() in their destructor, before their archive goes.
    ~ScanPlayer() override;

    // Plays from the current position (the first scan after load()). False
    // when nothing was loaded; failure() says why.
    bool start() override;
    void stop() override;

    bool seekable() const override { return true; }
    bool setPaused(bool paused) override;
    bool seek(std::int64_t host_time_ns) override;
    bool setRate(double factor) override;
    // Moves to scan i (0-based; clamped to the last), as seek() does.
    bool seekIndex(std::size_t i);
    // Pauses and moves count scans on (negative: back) from the scan last
    // delivered, delivering the scan reached; a step back, or one of more
    // than a scan, delivers as a seek does.
    bool step(int count);
    void setLoop(bool loop);

    // The timeline's figures, any thread. Times [ns since the Unix epoch].
    std::int64_t startTimeNs() const { return start_ns_.load(); }
    std::int64_t endTimeNs() const { return end_ns_.load(); }
    std::int64_t durationNs() const { return endTimeNs() - startTimeNs(); }
    // The time of the last scan delivered (the first scan's before any).
    std::int64_t positionNs() const { return position_ns_.load(); }
    // Scans in all, and the 1-based number of the last one delivered (0
    // before any): "scan 124 of 300".
    std::size_t scanCount() const { return count_.load(); }
    std::size_t scanNumber() const { return number_.load(); }
    bool paused() const { return paused_.load(); }
    double rate() const { return rate_.load(); }
    bool looping() const { return loop_.load(); }
    // The last scan was delivered and the player does not loop.
    bool atEnd() const { return at_end_.load(); }
    // The first scan that could not be read, with its reason; empty while
    // every scan could be. Any thread.
    std::string readFailure() const;

protected:
    // Plays archive (not owned; it must outlive the run, and may be null to
    // unload) from its first scan. False while the player runs.
    bool load(ScanArchive* archive);
    bool running() const { return running_; }

private:
    using Clock = std::chrono::steady_clock;
    void run();
    void deliverFrom(std::size_t index, bool discontinuity);
    // The scans of the history before index, oldest first.
    std::vector<std::size_t> historyBefore(std::size_t index) const;
    void deliver(std::size_t index);
    // Under lock_: the pace starts afresh from the current position.
    void rebase(std::size_t next);

    Options options_;
    ScanArchive* archive_ = nullptr;  // scan() on the delivery thread only once started
    std::thread thread_;
    bool running_ = false;

    // Guards the members up to the atomics.
    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::size_t next_ = 0;  // the next scan to deliver
    // A move asked for: the scan to deliver from; kNone for none.
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t move_to_ = kNone;
    bool move_discontinuity_ = false;
    // The pace: scan next_ is due at base_wall_ + (its time - base_ns_) / rate.
    Clock::time_point base_wall_;
    std::int64_t base_ns_ = 0;
    std::string read_failure_;

    std::atomic<std::int64_t> start_ns_{0};
    std::atomic<std::int64_t> end_ns_{0};
    std::atomic<std::int64_t> position_ns_{0};
    std::atomic<std::size_t> count_{0};
    std::atomic<std::size_t> number_{0};
    std::atomic<bool> paused_{false};
    std::atomic<double> rate_{1.0};
    std::atomic<bool> loop_{false};
    std::atomic<bool> at_end_{false};
};

}  // namespace vlo

#endif
