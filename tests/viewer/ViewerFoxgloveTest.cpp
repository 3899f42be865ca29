// Publish > Publish to Foxglove against the official client of the protocol
// (tests/interop/foxglove-client.js): the emulator's scans as the window's
// server sends them, its address in the status line, and a port that is
// taken.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QTest>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "NodeScript.h"
#include "PyxViewerWindow.h"
#include "ScanKeeper.h"
#include "SensorEmulator.h"
#include "TempDir.h"
#include "WidgetTestSupport.h"
#include "WindowFixture.h"
#include "foxglove/LaserScanEncoder.h"
#include "panels/SerialConnectWidget.h"
#include "scan/Scan.h"
#include "scan/ScanSink.h"
#include "session/SensorWorker.h"

namespace {

// Drives the window's Foxglove toggle end to end and checks both outcomes, publishing and a
// refused port. The fixture stores the port in the settings and then builds the window, so the
// port must be chosen before openWindow() is called. In the publishing test the emulator's scans
// go two ways, into a ScanKeeper on the sensor worker and through the server to a Node client that
// writes what it got to a JSON file; the two are then matched by time stamp.
constexpr int kDeadline = 60000;

class FoxgloveWindow : public pyxtest::WindowFixture<> {
protected:
    void TearDown() override {
        if (window_) {
            window_->close();
        }
        window_.reset();
    }
    void openWindow(int port, std::vector<std::string> args = {}) {
        {
            // The inner scope destroys the QSettings object, which writes its changes out, before
            // the window is made.
            QSettings store("Quorvi LTD.", "PYX Viewer");
            store.setValue("Foxglove_port", port);
        }
        window_ = makeWindow(std::move(args));
        // A failed ASSERT leaves only this function, so callers wrap openWindow() in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(pyxtest::showAndWait(*window_));
    }
    QAction* foxglove() const { return pyxtest::child<QAction>(*window_, "action_foxglove_"); }
    std::string status() const { return window_->statusText().toStdString(); }

    std::unique_ptr<PyxViewerWindow> window_;
};

// Every message the client received is the encoding of a scan the worker
// handed out, at its host time; the status names the address and the client.
TEST_F(FoxgloveWindow, ServesTheSensorsScansToTheReferenceClient) {
    pyxemu::SensorEmulator emulator;
    ASSERT_TRUE(emulator.startPty()) << emulator.what();
    // Port 0 lets the system pick a free port, so the number has to be read back from the status
    // line below.
    ASSERT_NO_FATAL_FAILURE(openWindow(0, {"--port", emulator.devicePath()}));
    PyxViewerWindow& w = *window_;
    foxglove()->trigger();
    ASSERT_TRUE(foxglove()->isChecked()) << w.noticeText().toStdString();
    const QRegularExpression address(QStringLiteral(" · Foxglove ws://127\\.0\\.0\\.1:([0-9]+) "));
    const QRegularExpressionMatch m = address.match(w.statusText());
    ASSERT_TRUE(m.hasMatch()) << status();
    const std::string port = m.captured(1).toStdString();

    pyxtest::ScanKeeper sent;
    // Added before the connect click, so that the keeper misses no scan the client may receive.
    w.sensorWorker().addSink(&sent);
    QTest::mouseClick(w.connectWidget()->connectButton(), Qt::LeftButton);
    pyxtest::TempDir dir;
    pyxtest::NodeScript client("foxglove-client.js", {port, dir.file("got.json"), "5"});
    ASSERT_TRUE(client.started()) << client.what();
    ASSERT_TRUE(client.waitForLine("subscribed", kDeadline)) << client.failure();
    ASSERT_TRUE(pyxtest::waitFor([&] { return w.statusText().contains(" (1 client)"); }))
        << status();
    ASSERT_TRUE(client.waitForLine("unsubscribed", kDeadline)) << client.failure();
    w.sensorWorker().removeSink(&sent);

    QFile f(QString::fromStdString(dir.file("got.json")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Text that does not parse gives an empty array, which the size check then catches.
    const QJsonArray got = QJsonDocument::fromJson(f.readAll()).array();
    ASSERT_EQ(got.size(), 5);
    const auto ours = sent.scans();
    const vlo::LaserScanEncoder encoder;
    for (const QJsonValue& v : got) {
        // Read from a string, the stamp keeps all 64 bits; a JavaScript number is exact only up to
        // 2^53.
        const std::int64_t stamp = v.toObject().value("timestamp").toString().toLongLong();
        const auto it = ours.find(stamp);
        ASSERT_NE(it, ours.end()) << stamp;
        std::string want;
        encoder.encode(want, *it->second, vlo::LaserScanEncoder::hostTimeOf(*it->second));
        EXPECT_EQ(v.toObject().value("data").toString().toStdString(), want);
    }
    foxglove()->trigger();
    EXPECT_FALSE(w.statusText().contains("Foxglove")) << status();
}

// A port another program listens on: the reason in the window, the toggle
// off, nothing in the status.
TEST_F(FoxgloveWindow, APortInUseIsToldAndUnchecks) {
    // Stays in scope, and so keeps listening, until the test ends; the window is then given the
    // same port number.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    ASSERT_NO_FATAL_FAILURE(openWindow(taken.serverPort()));
    foxglove()->trigger();
    EXPECT_FALSE(foxglove()->isChecked());
    EXPECT_TRUE(window_->noticeText().startsWith(
        QStringLiteral("Publishing to Foxglove failed: cannot listen on 127.0.0.1:%1")
            .arg(taken.serverPort())))
        << window_->noticeText().toStdString();
    EXPECT_FALSE(window_->statusText().contains("Foxglove")) << status();
}

}  // namespace
