/*
 * Streams scans from a serial device and draws each one as a point cloud as soon as it has arrived
 * whole. start() sends a single request and hooks the descriptor to the Qt event loop, which then
 * calls readSome() whenever bytes are waiting. That cuts the byte stream into replies, takeReply()
 * picks out the scans, and decode() fills values_, from which the points, the frame and the
 * drawing follow in the same call. The buffers are members reused from scan to scan, so everything
 * must run on the GUI thread.
 */
#include "MinimalLiveViewer.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "BenchSupport.h"

namespace {

// ZOL-M2RC: 1440 steps a turn, front at step 540, steps 0-1080 asked for.
constexpr int kSteps = 1081;
constexpr int kFrontStep = 540;
constexpr int kStepsPerTurn = 1440;
constexpr char kRequest[] = "ME0000108001000\r";

}  // namespace

MinimalLiveViewer::MinimalLiveViewer(double ratio)
    : ratio_(ratio), pending_(1 << 16), values_(2 * kSteps) {
    // Room for a range point and an intensity point per step, so push_back never reallocates while
    // a scan is built.
    points_.reserve(2 * kSteps);
}

MinimalLiveViewer::~MinimalLiveViewer() {
    stop();
}

bool MinimalLiveViewer::start(const std::string& device, int width, int height) {
    window_.resize(width, height);
    window_.show();
    fd_ = pyxbench::openRaw(device.c_str());
    if (fd_ < 0) {
        std::fprintf(stderr, "minimal viewer: cannot open %s\n", device.c_str());
        return false;
    }
    // sizeof counts the terminating null, which must not go out; a short write counts as a
    // failure.
    if (::write(fd_, kRequest, sizeof kRequest - 1) != static_cast<ssize_t>(sizeof kRequest - 1)) {
        std::fprintf(stderr, "minimal viewer: cannot send the request: %s\n", std::strerror(errno));
        return false;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readSome(); });
    return true;
}

void MinimalLiveViewer::stop() {
    // The notifier goes before the descriptor is closed, since it must not watch a closed one.
    notifier_.reset();
    if (fd_ >= 0) {
        (void)::write(fd_, "QT\r", 3);
        ::close(fd_);
        fd_ = -1;
    }
}

// What has arrived; each whole reply (up to its empty line) is taken, the
// rest kept for the next read.
void MinimalLiveViewer::readSome() {
    if (pending_.size() - pending_bytes_ < 8192) {
        pending_.resize(pending_.size() * 2);
    }
    const ssize_t n =
        ::read(fd_, pending_.data() + pending_bytes_, pending_.size() - pending_bytes_);
    if (n <= 0) {
        return;
    }
    // A line feed in the last byte could not be judged before its successor came, so the search
    // steps back one byte; earlier bytes need no second look.
    const std::size_t searched_from = pending_bytes_ > 0 ? pending_bytes_ - 1 : 0;
    pending_bytes_ += static_cast<std::size_t>(n);
    const char* const base = pending_.data();
    const char* const end = base + pending_bytes_;
    const char* reply = base;
    const char* p = base + searched_from;
    while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
        if (lf == nullptr || lf + 1 >= end) {
            break;
        }
        if (lf[1] == '\n') {
            takeReply(reply, static_cast<std::size_t>(lf + 1 - reply));
            reply = lf + 2;
            p = reply;
        } else {
            p = lf + 1;
        }
    }
    const std::size_t used = static_cast<std::size_t>(reply - base);
    std::memmove(pending_.data(), reply, pending_bytes_ - used);
    pending_bytes_ -= used;
}

// A scan is the status 99 with the time stamp and the data lines; the
// stream's acknowledgement (status 00) has no data.
void MinimalLiveViewer::takeReply(const char* reply, std::size_t length) {
    const char* const end = reply + length;
    const char* status = static_cast<const char*>(std::memchr(reply, '\n', length));
    // status points at the line feed ending the echo; the length test keeps status[1] and
    // status[2] inside the reply.
    if (status == nullptr || end - status < 4 || status[1] != '9' || status[2] != '9') {
        return;
    }
    const char* stamp = static_cast<const char*>(std::memchr(status + 1, '\n', end - status - 1));
    const char* data =
        stamp ? static_cast<const char*>(std::memchr(stamp + 1, '\n', end - stamp - 1)) : nullptr;
    if (data == nullptr || !decode(data + 1, end)) {
        ++refused_;
        return;
    }
    points_.clear();
    const double step_angle = 2 * M_PI / kStepsPerTurn;
    for (int step = 0; step < kSteps; ++step) {
        // The front step points up the y axis: step 540 gives 90 degrees, step 0 gives -45 and
        // step 1080 gives 225.
        const double angle = (step - kFrontStep) * step_angle + M_PI / 2;
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        const long range = values_[2 * step];
        const long intensity = values_[2 * step + 1];
        if (range >= 100) {
            points_.push_back(vlo::Point<long>(std::lround(range * c), std::lround(range * s)));
        }
        points_.push_back(vlo::Point<long>(std::lround(intensity * c), std::lround(intensity * s)));
    }
    frame_.build(points_, window_.width(), window_.height(), ratio_);
    window_.drawNow(frame_);
    ++scans_;
}

// Lines of up to 64 characters and their checksum; three characters per
// value, running on across lines.
bool MinimalLiveViewer::decode(const char* p, const char* end) {
    std::size_t n = 0;
    // Kept across lines: 64 characters hold 21 values and the first character of the next.
    long value = 0;
    int chars = 0;
    while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
        if (lf == nullptr) {
            lf = end;
        }
        const std::size_t length = static_cast<std::size_t>(lf - p);
        // A data character and the checksum are the least a line can hold; this also keeps
        // p[length - 1] in bounds.
        if (length < 2) {
            return false;
        }
        unsigned sum = 0;
        for (std::size_t i = 0; i + 1 < length; ++i) {
            const unsigned char c = static_cast<unsigned char>(p[i]);
            sum += c;
            // Six bits per character, high bits first: "0CB" gives 0, 19, 18, so 19 * 64 + 18 =
            // 1234.
            value = (value << 6) | static_cast<long>(c - 0x30);
            if (++chars == 3) {
                if (n == values_.size()) {
                    return false;
                }
                values_[n++] = value;
                value = 0;
                chars = 0;
            }
        }
        if ((sum & 0x3Fu) + 0x30u != static_cast<unsigned char>(p[length - 1])) {
            return false;
        }
        p = lf + 1;
    }
    return n == values_.size();
}
