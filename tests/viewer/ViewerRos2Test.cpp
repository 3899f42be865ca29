// The window and ROS 2 across DDS, on loopback and in a domain of this test
// process's own: the emulator's scans published from the window and read
// back by a subscriber, a topic drawn in place of a sensor, bad input from
// the domain (messages that are no scans, a publisher of another type)
// refused with its reason while the window stays up, and a domain that
// cannot be joined.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CaptureProcess.h"
#include "PyxViewerWindow.h"
#include "ScanKeeper.h"
#include "SensorEmulator.h"
#include "WidgetTestSupport.h"
#include "WindowFixture.h"
#include "panels/NoticeBanner.h"
#include "panels/Ros2TopicDialog.h"
#include "panels/SerialConnectWidget.h"
#include "ros2/Ros2ScanSink.h"
#include "ros2/Ros2ScanSource.h"
#include "scan/Scan.h"
#include "scan/ScanSink.h"
#include "session/DdsThread.h"
#include "session/GuiScanSink.h"
#include "session/SensorWorker.h"
#include "view/PyxDrawWidget.h"

namespace {

// Discovery by unicast to 127.0.0.1 only, as the ROS 2 library's tests run.
const char* const kLoopbackConfig =
    "<CycloneDDS><Domain id=\"any\"><General><Interfaces><NetworkInterface name=\"lo\"/>"
    "</Interfaces><AllowMulticast>false</AllowMulticast></General><Discovery>"
    "<ParticipantIndex>auto</ParticipantIndex><MaxAutoParticipantIndex>20"
    "</MaxAutoParticipantIndex><Peers><Peer address=\"127.0.0.1\"/></Peers></Discovery>"
    "</Domain></CycloneDDS>";

class Ros2Window : public pyxtest::WindowFixture<> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(pyxtest::WindowFixture<>::SetUp());
        setenv("CYCLONEDDS_URI", kLoopbackConfig, 1);
        // Even domains: the ROS 2 library's tests take the odd ones.
        domain_ = 2 + static_cast<int>(::getpid() % 115) * 2;
        setenv("ROS_DOMAIN_ID", std::to_string(domain_).c_str(), 1);
    }
    void TearDown() override {
        if (window_) {
            window_->close();
        }
        window_.reset();
    }
    void openWindow(std::vector<std::string> args = {}) {
        window_ = makeWindow(std::move(args));
        ASSERT_TRUE(pyxtest::showAndWait(*window_));
    }
    QAction* action(const char* name) const { return pyxtest::child<QAction>(*window_, name); }
    std::string status() const { return window_->statusText().toStdString(); }

    int domain_ = 0;
    std::unique_ptr<PyxViewerWindow> window_;
};

// A scan of 1081 steps as a 270 degree sensor makes it, numbered n.
vlo::ScanPtr madeScan(int n) {
    auto s = std::make_shared<vlo::Scan>();
    s->geometry.steps_per_revolution = 1440;
    s->geometry.first_step = 0;
    s->geometry.last_step = 1080;
    s->geometry.front_step = 540;
    s->geometry.min_distance = 20;
    s->geometry.max_distance = 30000;
    s->geometry.scan_rpm = 2400;
    s->host_time_ns = 1700000000000000000LL + n * 25000000LL;
    for (int i = 0; i <= 1080; ++i) {
        s->ranges.push_back(500 + (i * 7 + n) % 4000);
    }
    return s;
}

// The window publishes what the emulator sends: a subscriber of the domain
// receives the very scans the worker handed out, range for range, and the
// status line names the topic and counts the subscriber.
TEST_F(Ros2Window, PublishesTheSensorsScans) {
    pyxemu::SensorEmulator emulator;
    ASSERT_TRUE(emulator.startPty()) << emulator.what();
    {
        QSettings store("Quorvi LTD.", "PYX Viewer");
        store.setValue("Ros2_topic", "/viewer_scan");
        store.setValue("Ros2_frame_id", "front_laser");
    }
    ASSERT_NO_FATAL_FAILURE(openWindow({"--port", emulator.devicePath()}));
    PyxViewerWindow& w = *window_;

    vlo::Ros2Options options;
    options.topic = "/viewer_scan";
    vlo::Ros2ScanSource subscriber(options);
    pyxtest::ScanKeeper received;
    subscriber.addSink(&received);
    ASSERT_TRUE(subscriber.start()) << subscriber.failure().what;

    QAction* publish = action("action_ros2_publish_");
    publish->trigger();
    ASSERT_TRUE(publish->isChecked());
    ASSERT_TRUE(pyxtest::waitFor([&] {
        return w.statusText().contains(QStringLiteral(" · ROS 2 /viewer_scan (1 subscriber)"));
    })) << status();

    pyxtest::ScanKeeper sent;
    w.sensorWorker().addSink(&sent);
    QTest::mouseClick(w.connectWidget()->connectButton(), Qt::LeftButton);
    ASSERT_TRUE(pyxtest::waitFor([&] { return received.size() >= 5 && sent.size() >= 5; }))
        << status() << " received " << received.size();
    w.sensorWorker().removeSink(&sent);
    subscriber.stop();

    // Every scan received is one the worker sent (same host time), with its
    // ranges in millimetres where the sensor measured one.
    const auto ours = sent.scans();
    int compared = 0;
    for (const auto& [stamp, scan] : received.scans()) {
        const auto it = ours.find(stamp);
        ASSERT_NE(it, ours.end()) << stamp;
        const vlo::Scan& a = *it->second;
        const vlo::Scan& b = *scan;
        EXPECT_EQ(b.sensor_id, "/viewer_scan");
        EXPECT_EQ(b.geometry.steps_per_revolution, a.geometry.steps_per_revolution);
        // The message holds the requested steps.
        const int first = a.settings.first_step;
        ASSERT_EQ(b.ranges.size(), static_cast<std::size_t>(a.settings.last_step - first + 1));
        for (std::size_t i = 0; i < b.ranges.size(); ++i) {
            const long r = a.ranges[i + static_cast<std::size_t>(first)];
            if (a.geometry.measures(r)) {
                EXPECT_EQ(b.ranges[i], r) << "step " << i;
            }
        }
        ++compared;
    }
    EXPECT_GE(compared, 5);
    // Off: the topic leaves the status line.
    publish->trigger();
    EXPECT_FALSE(w.statusText().contains(QStringLiteral("ROS 2"))) << status();
}

// A domain that cannot be joined: the reason in the window, the toggle off.
TEST_F(Ros2Window, ABadDomainIsToldAndUnchecksPublishing) {
    setenv("ROS_DOMAIN_ID", "abc", 1);
    ASSERT_NO_FATAL_FAILURE(openWindow());
    QAction* publish = action("action_ros2_publish_");
    publish->trigger();
    ASSERT_TRUE(pyxtest::waitFor([&] { return !publish->isChecked(); })) << status();
    EXPECT_TRUE(window_->noticeText().contains(
        QStringLiteral("Publishing to ROS 2 failed: ROS_DOMAIN_ID 'abc' is no domain id")))
        << window_->noticeText().toStdString();
    EXPECT_FALSE(window_->statusText().contains(QStringLiteral("ROS 2"))) << status();
}

// A topic published by a sink of the domain is drawn, with its own
// geometry, and its rate is in the status line while messages come.
TEST_F(Ros2Window, DrawsATopicOfTheDomain) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    PyxViewerWindow& w = *window_;
    vlo::Ros2Options options;
    options.topic = "/front/scan";
    vlo::Ros2ScanSink publisher(options);
    ASSERT_TRUE(publisher.open()) << publisher.what();
    std::atomic<bool> done{false};
    std::thread feed([&] {
        for (int n = 0; !done; ++n) {
            publisher.onScan(madeScan(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    w.showRos2Topic(QStringLiteral("/front/scan"));
    // Scans the window had no time for are counted after the rate, as dropped.
    const bool drawn = pyxtest::waitFor([&] {
        return w.scanSink().deliveredScans() >= 5 && !w.drawWidget()->drawData().empty() &&
               w.statusText().contains(QRegularExpression(
                   QStringLiteral("^Showing ROS 2 /front/scan at [0-9.]+ Hz( · |$)")));
    });
    done = true;
    feed.join();
    ASSERT_TRUE(drawn) << status() << " delivered " << w.scanSink().deliveredScans();
    EXPECT_TRUE(pyxtest::child<QAction>(w, "action_ros2_close_")->isEnabled());
    // The publisher quiet: no rate from before the pause.
    EXPECT_TRUE(pyxtest::waitFor([&] {
        return w.statusText().startsWith(QStringLiteral("Waiting for ROS 2 /front/scan…"));
    })) << status();

    // Close ROS 2 topic ends the drawing.
    action("action_ros2_close_")->trigger();
    EXPECT_EQ(w.statusText(), QStringLiteral("Disconnected"));
    const std::uint64_t delivered = w.scanSink().deliveredScans();
    QTest::qWait(200);
    EXPECT_EQ(w.scanSink().deliveredScans(), delivered);
}

// The topic dialog follows the domain while it is open: a topic that comes
// is listed, chosen with a click; a domain that cannot be joined says why.
TEST_F(Ros2Window, TheTopicDialogListsTheDomainsLaserScans) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    DdsThread dds;
    {
        Ros2TopicDialog dialog(dds, QStringLiteral("/scan"), window_.get());
        dialog.show();
        vlo::Ros2Options options;
        options.topic = "/rear/scan";
        vlo::Ros2ScanSink publisher(options);
        ASSERT_TRUE(publisher.open()) << publisher.what();
        ASSERT_TRUE(pyxtest::waitFor([&] {
            return dialog.rows().contains(QStringLiteral("/rear/scan  (1 publisher)"));
        })) << dialog.rows().join(", ").toStdString();
        EXPECT_EQ(dialog.stateText(),
                  QStringLiteral("1 LaserScan topic on domain %1").arg(domain_));
        auto* list = pyxtest::child<QListWidget>(dialog, "ros2_topic_list_");
        list->setCurrentRow(dialog.rows().indexOf(QStringLiteral("/rear/scan  (1 publisher)")));
        EXPECT_EQ(dialog.topic(), QStringLiteral("/rear/scan"));
    }
    setenv("ROS_DOMAIN_ID", "300", 1);
    Ros2TopicDialog dialog(dds, QStringLiteral("/scan"), window_.get());
    ASSERT_TRUE(pyxtest::waitFor([&] {
        return dialog.stateText().startsWith(
            QStringLiteral("Cannot look at the ROS 2 domain: ROS_DOMAIN_ID '300'"));
    })) << dialog.stateText().toStdString();
}

// The other DDS implementation publishing on the topic: good scans, messages
// that are no scans, samples that do not decode and a String publisher under
// the same name. The good ones are drawn; the rest are refused and told.
TEST_F(Ros2Window, RefusesBadMessagesAndAnotherTypeAndStaysUp) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    PyxViewerWindow& w = *window_;
    w.showRos2Topic(QStringLiteral("/scan"));
    // Spawned, not forked: the window's threads run in this process.
    pyxtest::CaptureProcess peer({"publish", QString::number(domain_), "rt/scan", "20", "--bad",
                                  "--garbage", "--foreign", "rt/scan"},
                                 PYX_FASTDDS_PEER);
    std::set<QString> notices;
    // Every notice as shown: one may replace another between two looks.
    // The connection ends with this scope, before notices does.
    QObject listening;
    QObject::connect(w.noticeBanner(), &NoticeBanner::shown, &listening,
                     [&notices](const QString& text) { notices.insert(text); });
    const auto told = [&notices](const char* text) {
        return std::any_of(notices.begin(), notices.end(),
                           [text](const QString& t) { return t.contains(QLatin1String(text)); });
    };
    // The window takes the newest scan when it gets to it: not every one.
    const bool refused = pyxtest::waitFor(
        [&] {
            return w.scanSink().deliveredScans() >= 5 &&
                   w.statusText().contains(QStringLiteral(" refused")) &&
                   told("std_msgs/msg/String") && told("ranges but 5 intensities");
        },
        60000);
    ASSERT_TRUE(refused) << status() << " delivered " << w.scanSink().deliveredScans() << ", "
                         << notices.size() << " notices";
    ASSERT_TRUE(peer.waitForErr("published 20")) << peer.err.toStdString();
    peer.signal(SIGTERM);
    EXPECT_EQ(peer.finish(), 0) << peer.err.toStdString();
    EXPECT_TRUE(w.statusText().startsWith(QStringLiteral("Showing ROS 2 /scan"))) << status();
    // Scans the window had no time for may be counted as dropped after it.
    EXPECT_TRUE(w.statusText().contains(
        QRegularExpression(QStringLiteral(" · [1-9][0-9]* refused( · |$)"))))
        << status();
    EXPECT_FALSE(w.drawWidget()->drawData().empty());
}

}  // namespace
