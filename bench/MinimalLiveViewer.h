// The reference of the viewer's CPU while streaming: the least program that
// shows a ZOL-M2RC's ME stream live. Its own read loop on the pseudo-terminal
// (what has arrived, replies split with memchr), a hand-written decode of
// each reply, and a native OpenGL window drawing every scan's points and
// rays, ranges and intensities (as radii), over the grid of the scan view.
#ifndef PYX_BENCH_MINIMAL_LIVE_VIEWER_H
#define PYX_BENCH_MINIMAL_LIVE_VIEWER_H

#include <QSocketNotifier>
#include <memory>
#include <string>
#include <vector>

#include "MinimalGlWindow.h"
#include "MinimalScanFrame.h"
#include "coordinates/Point.h"

// GUI thread only: the reads run on the window's event loop.
class MinimalLiveViewer {
public:
    // ratio: the view's scale [mm per pixel].
    explicit MinimalLiveViewer(double ratio);
    ~MinimalLiveViewer();
    MinimalLiveViewer(const MinimalLiveViewer&) = delete;
    MinimalLiveViewer& operator=(const MinimalLiveViewer&) = delete;

    // Shows the window at width x height pixels (the caller waits for it to
    // be exposed), opens device raw and asks for the endless ME stream of
    // steps 0-1080. False, with the reason on standard error, when the
    // device does not open or take the request.
    bool start(const std::string& device, int width, int height);
    // Ends the stream (QT) and closes the device.
    void stop();

    MinimalGlWindow& window() { return window_; }
    // Scans decoded and drawn, replies refused (a bad checksum or length).
    long scans() const { return scans_; }
    long refused() const { return refused_; }

private:
    void readSome();
    // reply: from its echo to the line before its empty line.
    void takeReply(const char* reply, std::size_t length);
    bool decode(const char* p, const char* end);

    double ratio_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<char> pending_;
    std::size_t pending_bytes_ = 0;
    std::vector<long> values_;  // range, intensity per step
    std::vector<vlo::Point<long>> points_;
    MinimalScanFrame frame_;
    MinimalGlWindow window_;
    long scans_ = 0;
    long refused_ = 0;
};

#endif
