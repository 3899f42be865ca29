/*
 * Merges the recordings of several sensors into one stream ordered by timestamp. open() builds one
 * Lane per sensor, the folder's own first; start() then runs each lane's RecordingCapture on its
 * own thread, which pushes renamed scans into that lane's bounded queue, while the calling thread
 * takes the earliest front through nextLane() and publishes it. One mutex and one condition
 * variable serve both directions: a lane waits for room, the merge waits for scans or ends. Limit
 * and window are handed to the lanes in start(), so they must be set before it.
 */
#include "monitor/SessionRecordingCapture.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <regex>
#include <system_error>
#include <thread>
#include <utility>

#include "monitor/RecordingCapture.h"
#include "scan/ScanSink.h"

namespace vlo {

namespace {

// Scans of one sensor waiting for the merge before its decoding waits.
constexpr std::size_t kLaneQueue = 16;

const char* const kFirstSensor = "pyx_1";
const char* const kRecordingLog = "mConnection_0.log";

}  // namespace

// One sensor's recording, decoded on a thread of its own into a queue.
struct SessionRecordingCapture::Lane : public ScanSink {
    Lane(SessionRecordingCapture& owner, std::string name, const std::string& folder)
        : owner(owner), name(std::move(name)), capture(folder, [this](const std::string& text) {
              this->owner.warnOf(this->name, text);
          }) {}
    // Joins before the members go, since the thread still uses capture and queue.
    ~Lane() override {
        if (thread.joinable()) {
            thread.join();
        }
    }

    void onScan(const ScanPtr& scan) override {
        auto named = std::make_shared<Scan>(*scan);
        named->sensor_id = name;
        // Milliseconds to nanoseconds on the first sensor's origin: a scan at 250 ms gets
        // origin_ns + 250000000.
        named->host_time_ns = static_cast<std::int64_t>(origin_ns) + scan->sensor_time_ms * 1000000;
        std::unique_lock<std::mutex> hold(owner.lock_);
        // With 16 scans queued, the 17th waits here until the merge takes one. The merge waits
        // only for a lane whose queue is empty, and such a lane is never held here, so the two
        // cannot block each other. Once interrupted or stopping, the scan is queued regardless of
        // the bound, so that the thread can finish.
        owner.changed_.wait(hold, [this] {
            return queue.size() < kLaneQueue || owner.interrupted_.load() || stopping;
        });
        queue.push_back(std::move(named));
        owner.changed_.notify_all();
    }
    void onLinkStats(const LinkStats& stats) override {
        std::lock_guard<std::mutex> hold(owner.lock_);
        last_stats = stats;
        last_stats.sensor_id = name;
        has_stats = true;
    }
    void onEnd(const ScanFailure&) override {
        std::lock_guard<std::mutex> hold(owner.lock_);
        ended = true;
        owner.changed_.notify_all();
    }

    SessionRecordingCapture& owner;
    const std::string name;
    // Declared after owner and name, which its warning callback uses.
    RecordingCapture capture;
    std::uint64_t origin_ns = 0;  // the first sensor's
    std::thread thread;
    // Guarded by owner.lock_:
    std::deque<ScanPtr> queue;
    bool ended = false;
    bool stopping = false;  // the merge wants no more
    LinkStats last_stats;
    bool has_stats = false;
};

SessionRecordingCapture::SessionRecordingCapture(std::string folder,
                                                 std::function<void(const std::string&)> warn)
    : folder_(std::move(folder)), warn_(std::move(warn)) {}

// The threads must be joined here: lock_ and changed_ are declared after lanes_ and so are
// destroyed before it, while a running lane still needs them.
SessionRecordingCapture::~SessionRecordingCapture() {
    interrupt();
    endLanes();
}

void SessionRecordingCapture::warnOf(const std::string& name, const std::string& text) {
    if (warn_) {
        std::lock_guard<std::mutex> hold(warn_lock_);
        warn_(name + ": " + text);
    }
}

std::vector<std::string> SessionRecordingCapture::furtherSensors(const std::string& folder) {
    namespace fs = std::filesystem;
    // At most six digits, so std::stol below cannot overflow.
    static const std::regex named("pyx_([0-9]{1,6})");
    std::vector<std::pair<long, std::string>> found;
    std::error_code failed;
    // A folder that cannot be read ends the loop without an exception, leaving the names found so
    // far.
    for (fs::directory_iterator it(fs::path(folder), failed), end; !failed && it != end;
         it.increment(failed)) {
        const std::string name = it->path().filename().string();
        std::smatch m;
        std::error_code is_failed;
        if (std::regex_match(name, m, named) && it->is_directory(is_failed) &&
            fs::is_regular_file(it->path() / kRecordingLog, is_failed)) {
            found.emplace_back(std::stol(m[1].str()), name);
        }
    }
    // Sorts by number rather than by text, so "pyx_2" comes before "pyx_10".
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& f : found) {
        if (f.second != kFirstSensor) {
            names.push_back(std::move(f.second));
        }
    }
    return names;
}

bool SessionRecordingCapture::open() {
    endLanes();
    lanes_.clear();
    names_ = {kFirstSensor};
    for (std::string& name : furtherSensors(folder_)) {
        names_.push_back(std::move(name));
    }
    for (const std::string& name : names_) {
        const std::string where = name == kFirstSensor ? folder_ : folder_ + "/" + name;
        lanes_.push_back(std::make_unique<Lane>(*this, name, where));
        Lane& lane = *lanes_.back();
        if (!lane.capture.open()) {
            // Copied before lanes_.clear() destroys the capture that holds the reason.
            what_ = name + ": " + lane.capture.what();
            lanes_.clear();
            return false;
        }
        lane.capture.addSink(&lane);
    }
    const std::uint64_t origin = lanes_.front()->capture.originNs();
    // Set before any lane thread exists, so onScan() can read it without the lock.
    for (auto& lane : lanes_) {
        lane->origin_ns = origin;
    }
    what_.clear();
    return true;
}

std::uint64_t SessionRecordingCapture::originNs() const {
    return lanes_.empty() ? 0 : lanes_.front()->capture.originNs();
}

void SessionRecordingCapture::setLimit(long scans, std::function<bool()> stop_if) {
    limit_ = scans;
    stop_if_ = std::move(stop_if);
}

void SessionRecordingCapture::setWindow(double start_s, double end_s) {
    window_start_s_ = start_s;
    window_end_s_ = end_s;
}

SessionRecordingCapture::Lane* SessionRecordingCapture::nextLane() {
    std::unique_lock<std::mutex> hold(lock_);
    Lane* next = nullptr;
    // The choice is made only when every lane has a scan queued or has ended. Fronts at 120, 100
    // and 100 ms give the second lane: the strict comparison leaves equal times to the earlier
    // lane.
    changed_.wait(hold, [this, &next] {
        if (interrupted_.load()) {
            return true;
        }
        // The predicate runs again after each wake-up, so a choice from an earlier pass must be
        // dropped.
        next = nullptr;
        for (auto& lane : lanes_) {
            if (lane->queue.empty()) {
                if (!lane->ended) {
                    return false;  // its next scan may come first
                }
                continue;
            }
            if (next == nullptr ||
                lane->queue.front()->sensor_time_ms < next->queue.front()->sensor_time_ms) {
                next = lane.get();
            }
        }
        return true;
    });
    return interrupted_.load() ? nullptr : next;
}

bool SessionRecordingCapture::start() {
    if (lanes_.empty()) {
        setFailure(ScanFailure{ScanFailure::Other, "the recording is not open"});
        return false;
    }
    for (auto& lane : lanes_) {
        Lane* l = lane.get();
        // The limit counts per lane: 10 with three sensors allows up to 30 scans. stop_if_ is kept
        // back, as it has to be asked on this thread, after a merged scan.
        l->capture.setLimit(limit_, nullptr);
        l->capture.setWindow(window_start_s_, window_end_s_);
        l->thread = std::thread([l] { l->capture.start(); });
    }
    while (Lane* lane = nextLane()) {
        ScanPtr scan;
        {
            std::lock_guard<std::mutex> hold(lock_);
            scan = std::move(lane->queue.front());
            lane->queue.pop_front();
            changed_.notify_all();
        }
        ++published_;
        // Published without the lock, so the lanes go on decoding while the sinks work.
        publish(scan);
        if (stop_if_ && stop_if_()) {
            break;
        }
    }
    // Read before endLanes(), which interrupts the captures on a normal end too; a stop through
    // stop_if_ therefore still ends with reason None.
    const bool interrupted = interrupted_.load();
    endLanes();
    for (auto& lane : lanes_) {
        // The lanes' threads are joined by now, so their stats need no lock.
        if (lane->has_stats) {
            publishLinkStats(lane->last_stats);
        }
    }
    publishEnd(interrupted ? ScanFailure{ScanFailure::Interrupted, ""} : ScanFailure());
    return true;
}

// Every lane's decoding ends (those still going are interrupted) and its
// thread is joined.
void SessionRecordingCapture::endLanes() {
    {
        // The lock is released before the joins below, because a lane needs it in onScan() and
        // onEnd() to finish.
        std::lock_guard<std::mutex> hold(lock_);
        for (auto& lane : lanes_) {
            lane->stopping = true;
        }
        changed_.notify_all();
    }
    for (auto& lane : lanes_) {
        lane->capture.interrupt();
        if (lane->thread.joinable()) {
            lane->thread.join();
        }
    }
}

void SessionRecordingCapture::stop() {}

ReplyCounters SessionRecordingCapture::replyCounters() const {
    ReplyCounters sum;
    // Takes no lock, so no lane may be decoding meanwhile.
    for (const auto& lane : lanes_) {
        const ReplyCounters c = lane->capture.replyCounters();
        sum.received += c.received;
        sum.checksum += c.checksum;
        sum.echo += c.echo;
        sum.status += c.status;
        sum.alphabet += c.alphabet;
        sum.length += c.length;
        sum.dropped += c.dropped;
    }
    return sum;
}

void SessionRecordingCapture::interrupt() {
    // Nothing sets this back, so a later start() on this object delivers no scans.
    interrupted_.store(true);
    {
        // Taking the lock after the store means that a waiter which has just seen the old value is
        // already waiting when the notification comes, and does not miss it.
        std::lock_guard<std::mutex> hold(lock_);
        changed_.notify_all();
    }
    for (auto& lane : lanes_) {
        lane->capture.interrupt();
    }
}

}  // namespace vlo
