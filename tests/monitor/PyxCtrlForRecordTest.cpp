#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ScriptedConnection.h"
#include "TavoWire.h"
#include "monitor/MonitorDataHandler.h"
#include "monitor/PlaybackScheduler.h"
#include "monitor/PyxCtrlForRecord.h"

namespace {

using vlo::MonitorDataHandler;

// Every record of the test lies in the past: only the order between the
// logs holds a record back.
long farFuture() {
    return 1000L * 1000 * 1000;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ppReply() {
    return "PP\n" + tavowire::line("00") + tavowire::line("MODL:PYX-K7QB(scripted);") +
           tavowire::line("DMIN:20;") + tavowire::line("DMAX:5600;") +
           tavowire::line("ARES:1024;") + tavowire::line("AMIN:44;") + tavowire::line("AMAX:725;") +
           tavowire::line("AFRT:384;") + tavowire::line("SCAN:600;") + "\n";
}

// The recording: capture calls at 100, 200 and 300 in the owner's log, the
// one scan stored at 201, after the second call had taken from the queue.
// In the replay the second call's thread runs late between its record and
// its take: the scan must still not reach it, and the third call gets it.
TEST(PyxCtrlForRecord, AReplayedScanStaysBehindTheCaptureCallRecordedBeforeIt) {
    QTemporaryDir dir;
    const std::string calls = dir.filePath("calls.log").toStdString();
    const std::string scans = dir.filePath("scans.log").toStdString();
    writeFile(calls, "100,1\n0\n200,1\n0\n300,1\n0\n");
    writeFile(scans, "201,1\n1\n");
    vlo::PlaybackScheduler timeless(&farFuture);
    MonitorDataHandler call_log(calls, vlo::PlayMode, &timeless);

    pyxtest::ScriptedConnection con;
    con.onSend("QT\r", "QT\n" + tavowire::line("00") + "\n", -1);
    con.onSend("PP\r", ppReply(), -1);
    const std::vector<long> values(65, 1234);
    const std::string request = "MD0044010801000";
    con.onSend(request + "\r",
               tavowire::shortReply(request, "00") +
                   tavowire::scanReply(request, "99", 77, tavowire::encodeAll(values, 3)));
    vlo::PyxCtrlForRecord ctrl;
    ctrl.setMonitorMode(vlo::PlayMode);
    ctrl.setThreadLog(std::make_unique<MonitorDataHandler>(scans, vlo::PlayMode, &timeless));
    ctrl.setCallLog(&call_log);
    ctrl.setConnection(&con);
    ASSERT_TRUE(ctrl.connect("scripted", 115200)) << ctrl.what();
    ctrl.setCaptureMode(vlo::AutoCapture);
    ctrl.setCaptureRange(44, 108);

    std::vector<long> ranges;
    long stamp = 0;
    const auto call = [&](const std::function<void()>& between) {
        return ctrl.recordedCapture(
            [&] {
                bool requested = false;
                call_log.fetch(requested);
                between();
            },
            [&] { return ctrl.capture(ranges, &stamp); });
    };
    EXPECT_EQ(call([] {}), 0);  // starts the stream
    // Late by 300 ms: long enough for the scan to arrive, were it let go.
    EXPECT_EQ(call([&] { ctrl.waitForScan(300); }), 0);
    EXPECT_EQ(call([&] { ctrl.waitForScan(20000); }), 109) << ctrl.what();
    EXPECT_EQ(std::vector<long>(ranges.begin() + 44, ranges.end()), values);
}

}  // namespace
