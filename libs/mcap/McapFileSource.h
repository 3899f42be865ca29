#ifndef VLO_MCAP_FILE_SOURCE_H
#define VLO_MCAP_FILE_SOURCE_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mcap/McapScanIndex.h"
#include "scan/ScanSource.h"

namespace vlo {

// The scans of an MCAP file played as a source: at their recorded pace
// (times the rate), paused, moved to any time or scan, stepped, looped, or
// as fast as the sinks take them.
//
// open() lists the scans by time (McapScanIndex); start() plays them from
// the current position on a delivery thread of the source's own. Several
// scan channels play together in time order, each scan carrying its topic
// as sensor_id; Options::topic picks one.
//
// A seek, a step back and each loop tell every sensor's sinks
// onDiscontinuity(), then deliver the Options::history scans before the
// new position and the scan at it at once, also while paused, so that a
// view's persistence and statistics are as they were at that moment.
//
// The run ends (onEnd) at the last scan unless looping, or when stop() is
// called, with reason None; a scan that does not decode is passed over and
// reported in damage().
//
// Threads: open(), start(), stop() and the controls come from the owner's
// thread; the getters (position, counts, state) from any thread. Sinks are
// called on the delivery thread.
class McapFileSource : public ScanSource {
public:
    struct Options {
        std::string topic;  // the one channel to play; empty: every scan channel
        // Scans delivered before the new position after a seek: enough for
        // a view's persistence. 0: only the scan at it.
        int history = 50;
        // No waiting between scans: as fast as the sinks take them.
        bool as_fast_as_possible = false;
        bool loop = false;
        double rate = 1.0;  // clamped to 0.1-10
        McapReader::Options reader;
    };

    McapFileSource(std::string path, Options options);
    explicit McapFileSource(std::string path);
    ~McapFileSource() override;

    // Lists the scans. False (failure(): FileDamaged or Other) when the
    // file cannot be played at all. progress: as McapReader's; may be empty.
    bool open(const McapReader::Progress& progress = {});
    // Every scan channel of the file (after open), chosen or not.
    std::vector<McapScanIndex::ScanChannel> scanChannels() const;
    // What of the file was refused, with its reason; empty when whole. Any
    // thread.
    std::string damage() const;

    // Plays from the current position (the first scan after open()). Opens
    // the file first when open() was not called. Delivers on its own thread.
    bool start() override;
    void stop() override;

    bool seekable() const override { return true; }
    bool setPaused(bool paused) override;
    bool seek(std::int64_t host_time_ns) override;
    bool setRate(double factor) override;
    // Moves to scan i (0-based; clamped), as seek() does.
    bool seekIndex(std::size_t i);
    // Pauses and moves count scans on (negative: back), delivering the scan
    // reached; a step back delivers as a seek does.
    bool step(int count);
    void setLoop(bool loop);

    // The timeline's figures, any thread. Times [ns since the Unix epoch].
    std::int64_t startTimeNs() const { return start_ns_.load(); }
    std::int64_t endTimeNs() const { return end_ns_.load(); }
    // The time of the last scan delivered (the first scan's before any).
    std::int64_t positionNs() const { return position_ns_.load(); }
    // Scans in all, and the 1-based number of the last one delivered (0
    // before any).
    std::size_t scanCount() const { return count_.load(); }
    std::size_t scanNumber() const { return number_.load(); }
    bool paused() const { return paused_.load(); }
    double rate() const { return rate_.load(); }
    // The last scan was delivered and the source does not loop.
    bool atEnd() const { return at_end_.load(); }

private:
    using Clock = std::chrono::steady_clock;
    void run();
    // Under lock_: the next step the delivery thread takes.
    void deliverFrom(std::size_t index, bool discontinuity);
    void deliver(std::size_t index);
    void rebase(std::size_t next);

    std::string path_;
    Options options_;
    McapScanIndex index_;  // the delivery thread's after start()
    bool opened_ = false;

    std::thread thread_;
    // Guards everything below it up to the atomics, and the requests.
    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool running_ = false;
    std::size_t next_ = 0;  // the next scan to deliver
    // A move asked for: the position to deliver from; none when npos.
    std::size_t move_to_ = static_cast<std::size_t>(-1);
    bool move_discontinuity_ = false;
    // The pace: scan next_ is due at base_wall_ + (its time - base_ns_) / rate.
    Clock::time_point base_wall_;
    std::int64_t base_ns_ = 0;
    std::string damage_;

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
