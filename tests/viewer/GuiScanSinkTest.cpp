// The window's sink: scans reach the GUI thread as the shared values the
// source made, and a GUI thread that falls behind gets the newest scan while
// the ones it skipped are counted, never queued.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "session/GuiScanSink.h"

namespace {

vlo::ScanPtr scanNumber(std::uint64_t n) {
    auto scan = std::make_shared<vlo::Scan>();
    scan->sequence = n;
    scan->ranges.assign(1081, static_cast<long>(n));
    return scan;
}

// A receiver on this (the GUI) thread and everything its handlers got, in
// the order they got it.
struct Receiver {
    QObject object;
    std::vector<vlo::ScanPtr> scans;
    std::vector<std::string> events;
    GuiScanSink sink{&object,
                     GuiScanSink::Handlers{
                         [this](const vlo::ScanPtr& s) {
                             scans.push_back(s);
                             events.push_back("scan " + std::to_string(s->sequence));
                         },
                         [this](const vlo::LinkStats& s) {
                             events.push_back("stats " + std::to_string(s.scans));
                         },
                         [this](const vlo::ScanFailure& f) { events.push_back("end " + f.what); }}};
};

// The source's thread pushes; this thread runs no event loop meanwhile.
void pushFromAnotherThread(GuiScanSink& sink, std::uint64_t first, std::uint64_t last) {
    std::thread source([&] {
        for (std::uint64_t n = first; n <= last; ++n) {
            sink.onScan(scanNumber(n));
            vlo::LinkStats stats;
            stats.scans = n;
            sink.onLinkStats(stats);
        }
    });
    source.join();
}

TEST(GuiScanSink, AScanArrivesAsTheSourcesValueWithoutACopy) {
    Receiver r;
    const vlo::ScanPtr scan = scanNumber(7);
    std::thread source([&] { r.sink.onScan(scan); });
    source.join();
    EXPECT_TRUE(r.scans.empty()) << "delivered on the source's thread";
    QCoreApplication::sendPostedEvents(&r.object);
    ASSERT_EQ(r.scans.size(), 1u);
    EXPECT_EQ(r.scans[0].get(), scan.get()) << "the ranges were copied";
    EXPECT_EQ(r.sink.deliveredScans(), 1u);
    EXPECT_EQ(r.sink.droppedScans(), 0u);
}

// 1000 scans while the GUI thread is busy: one call waits for it, with the
// newest scan; the 999 it skipped are counted, and memory holds one scan.
TEST(GuiScanSink, ASlowGuiGetsTheNewestScanAndTheSkippedOnesAreCounted) {
    Receiver r;
    pushFromAnotherThread(r.sink, 1, 1000);
    EXPECT_EQ(r.sink.droppedScans(), 999u);
    vlo::ScanFailure end;
    end.what = "done";
    r.sink.onEnd(end);
    QCoreApplication::sendPostedEvents(&r.object);
    EXPECT_EQ(r.events, (std::vector<std::string>{"scan 1000", "stats 1000", "end done"}));

    // Keeping up, every scan arrives.
    for (std::uint64_t n = 1001; n <= 1003; ++n) {
        pushFromAnotherThread(r.sink, n, n);
        QCoreApplication::sendPostedEvents(&r.object);
    }
    ASSERT_EQ(r.scans.size(), 4u);
    EXPECT_EQ(r.scans.back()->sequence, 1003u);
    EXPECT_EQ(r.sink.droppedScans(), 999u);
}

// A detached sink takes nothing more and delivers nothing it held: the scans
// of a capture that was stopped never reach the next one.
TEST(GuiScanSink, DetachDropsWhatWaitsAndAttachStartsAfresh) {
    Receiver r;
    pushFromAnotherThread(r.sink, 1, 3);
    r.sink.detach();
    pushFromAnotherThread(r.sink, 4, 5);
    r.sink.attach();
    QCoreApplication::sendPostedEvents(&r.object);
    EXPECT_TRUE(r.events.empty());
    EXPECT_EQ(r.sink.droppedScans(), 0u);
    pushFromAnotherThread(r.sink, 6, 6);
    QCoreApplication::sendPostedEvents(&r.object);
    EXPECT_EQ(r.events, (std::vector<std::string>{"scan 6", "stats 6"}));
}

// Calls that were queued when the sink went away deliver nothing.
TEST(GuiScanSink, NothingIsDeliveredAfterTheSinkIsGone) {
    QObject receiver;
    int calls = 0;
    {
        GuiScanSink sink(&receiver, {[&](const vlo::ScanPtr&) { ++calls; }, {}, {}});
        pushFromAnotherThread(sink, 1, 2);
    }
    QCoreApplication::sendPostedEvents(&receiver);
    EXPECT_EQ(calls, 0);
}

}  // namespace
