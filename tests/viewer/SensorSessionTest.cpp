// Several sensors in one window: two emulators on pseudo-terminals with
// serial numbers of their own, the first through the connection bar, the
// second through File > Add sensor. Both are drawn in one frame at their
// poses, each in its colour; a pose is remembered by the serial number; a
// lost or disconnected sensor leaves the others streaming; the data table
// and the statistics show the sensor chosen on the toolbar.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <memory>
#include <string>

#include "PyxViewerWindow.h"
#include "SensorEmulator.h"
#include "SessionControls.h"
#include "WidgetTestSupport.h"
#include "WindowFixture.h"
#include "panels/ScanStatistics.h"
#include "panels/SensorPoseDialog.h"
#include "panels/SensorStatusEntry.h"
#include "panels/SerialConnectWidget.h"
#include "playback/PlaybackSession.h"
#include "session/SensorSession.h"
#include "session/SessionSensor.h"
#include "view/PyxDrawWidget.h"

namespace {

// The emulators' serial numbers follow their seeds.
constexpr unsigned kFirstSeed = 1;
constexpr unsigned kSecondSeed = 2;
const char* const kFirstSerial = "E0000001";
const char* const kSecondSerial = "E0000002";

pyxemu::EmulatorOptions emulatorOptions(unsigned seed, const char* model) {
    pyxemu::EmulatorOptions o;
    o.seed = seed;
    o.model = model;
    return o;
}

bool startsWith(const QString& text, const char* start) {
    return text.startsWith(QLatin1String(start));
}

// The first sensor a PYX-K7QB (726 steps, 10 Hz), the second a ZOL-M2RC
// (1081 steps, 40 Hz): whose scans a panel shows is told by their length.
class SensorSessionWindow : public pyxtest::WindowFixture<> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
        ASSERT_TRUE(first_.startPty()) << first_.what();
        ASSERT_TRUE(second_.startPty()) << second_.what();
        window_ = makeWindow({"--port", first_.devicePath()});
        ASSERT_TRUE(pyxtest::showAndWait(*window_));
        SerialConnectWidget& bar = *window_->connectWidget();
        QTest::mouseClick(bar.connectButton(), Qt::LeftButton);
        ASSERT_TRUE(pyxtest::waitFor([&] { return !window_->drawWidget()->drawData().empty(); }))
            << window_->statusText().toStdString();
    }
    void TearDown() override {
        if (window_) {
            window_->close();
        }
        window_.reset();
    }

    SensorSession& session() { return window_->sensorSession(); }

    // Adds the second emulator and waits for its first scan.
    void addSecond() {
        window_->sessionControls().addSensor(QString::fromStdString(second_.devicePath()));
        ASSERT_EQ(session().count(), 2);
        const SessionSensor& added = session().sensor(1);
        ASSERT_TRUE(pyxtest::waitFor([&] { return added.lastScan() != nullptr; }))
            << added.statusText().toStdString();
    }

    // Sets the pose of the sensor at index through its dialog, as a user
    // types it.
    void setPoseByDialog(int index, double x, double y, double yaw, const char* name = nullptr) {
        window_->sessionControls().editPose(index);
        auto* dialog = window_->findChild<SensorPoseDialog*>("sensor_pose_dialog_");
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(pyxtest::waitFor([&] { return dialog->isVisible(); }));
        if (name != nullptr) {
            pyxtest::child<QLineEdit>(*dialog, "pose_name_")->setText(name);
        }
        pyxtest::child<QDoubleSpinBox>(*dialog, "pose_x_")->setValue(x);
        pyxtest::child<QDoubleSpinBox>(*dialog, "pose_y_")->setValue(y);
        pyxtest::child<QDoubleSpinBox>(*dialog, "pose_yaw_")->setValue(yaw);
        dialog->accept();
        ASSERT_TRUE(pyxtest::waitFor([&] {
            return window_->findChild<SensorPoseDialog*>("sensor_pose_dialog_") == nullptr;
        }));
    }

    pyxemu::SensorEmulator first_{emulatorOptions(kFirstSeed, "PYX-K7QB")};
    pyxemu::SensorEmulator second_{emulatorOptions(kSecondSeed, "ZOL-M2RC")};
    std::unique_ptr<PyxViewerWindow> window_;
};

// One sensor: no entries, no selector, nothing drawn beside its records.
// A second: named pyx_2, streaming in its own entry and with its own scans
// (carrying its name), while the first's status stays the window's own.
TEST_F(SensorSessionWindow, AddedSensorStreamsBesideTheFirst) {
    PyxViewerWindow& w = *window_;
    SessionControls& controls = w.sessionControls();
    EXPECT_EQ(session().count(), 1);
    EXPECT_TRUE(controls.entries().empty());
    EXPECT_FALSE(controls.selector()->isVisible());
    EXPECT_TRUE(w.drawWidget()->sensorLayers().empty());

    ASSERT_NO_FATAL_FAILURE(addSecond());
    const SessionSensor& second = session().sensor(1);
    EXPECT_EQ(session().sensor(0).name(), "pyx_1");
    EXPECT_EQ(second.name(), "pyx_2");
    EXPECT_EQ(second.lastScan()->sensor_id, "pyx_2");
    EXPECT_EQ(second.lastScan()->ranges.size(), 1081u);
    ASSERT_TRUE(pyxtest::waitFor([&] {
        return startsWith(second.statusText(), "pyx_2: Streaming ZOL-M2RC");
    })) << second.statusText().toStdString();
    EXPECT_TRUE(startsWith(w.statusText(), "Streaming PYX-K7QB")) << w.statusText().toStdString();

    ASSERT_EQ(controls.entries().size(), 2u);
    SensorStatusEntry* entry = controls.entries()[1];
    ASSERT_TRUE(pyxtest::waitFor([&] { return entry->isVisible(); }));
    EXPECT_TRUE(pyxtest::waitFor([&] { return entry->text() == second.statusText(); }));
    EXPECT_EQ(controls.entries()[0]->text(), "pyx_1");
    EXPECT_TRUE(pyxtest::waitFor([&] { return controls.selector()->isVisible(); }));
    EXPECT_EQ(controls.selector()->count(), 2);
    // The first sensor's serial number is read once there are several.
    EXPECT_TRUE(pyxtest::waitFor([&] { return session().sensor(0).serial() == kFirstSerial; }));
    EXPECT_EQ(second.serial(), kSecondSerial);
}

// Each sensor where its pose puts it: the second 3 m ahead of the first and
// turned to look back. Its origin, its heading and its points are drawn in
// its own colour there; the first's in red at the origin.
TEST_F(SensorSessionWindow, SensorsAreDrawnAtTheirPosesInTheirColours) {
    PyxViewerWindow& w = *window_;
    ASSERT_NO_FATAL_FAILURE(addSecond());
    ASSERT_NO_FATAL_FAILURE(setPoseByDialog(1, 3000, 0, 180));
    PyxDrawWidget& view = *w.drawWidget();
    view.setZoomRatio(15.0);
    const SessionSensor& second = session().sensor(1);
    ASSERT_TRUE(pyxtest::waitFor([&] {
        const auto& layers = view.sensorLayers();
        return layers.size() == 2 && !layers[1].points.empty() &&
               std::abs(layers[1].origin_y - 3000) < 1;
    }));
    const SensorLayer& drawn = view.sensorLayers()[1];
    // Front up: x ahead is up on the screen; turned by 180 degrees it looks down.
    EXPECT_NEAR(drawn.origin_x, 0.0, 1e-9);
    EXPECT_NEAR(std::remainder(drawn.heading - (-M_PI / 2), 2 * M_PI), 0.0, 1e-9);
    const Color colour = second.colour();
    EXPECT_EQ(drawn.colour.green, colour.green);
    // Looking down, it sees mostly what lies below its origin.
    double mean_y = 0;
    for (const vlo::Point<long>& p : drawn.points) {
        mean_y += static_cast<double>(p.y);
    }
    mean_y /= static_cast<double>(drawn.points.size());
    EXPECT_LT(mean_y, 3000.0);

    const QImage frame = view.grabFramebuffer();
    ASSERT_FALSE(frame.isNull());
    const double scale = frame.height() / static_cast<double>(view.height());
    const int cx = frame.width() / 2;
    const int cy = frame.height() / 2;
    const int above = static_cast<int>(std::lround(3000 / 15.0 * scale));
    auto near = [](const Color& c) {
        return [c](const QColor& px) {
            return std::abs(px.redF() - c.red) < 0.2 && std::abs(px.greenF() - c.green) < 0.2 &&
                   std::abs(px.blueF() - c.blue) < 0.2;
        };
    };
    EXPECT_TRUE(pyxtest::pixelNear(frame, cx, cy - above, 4, near(colour)))
        << "the second sensor's cross is not at its pose";
    EXPECT_TRUE(pyxtest::pixelNear(frame, cx, cy, 4, near(Color(1.0, 0.0, 0.0))))
        << "the first sensor's cross is not at the origin";
    // Its heading: a line from its origin towards the first.
    const int heading = static_cast<int>(std::lround(24 * scale));
    EXPECT_TRUE(pyxtest::pixelNear(frame, cx, cy - above + heading, 2, near(colour)))
        << "the second sensor's heading does not point back";
}

// A pose is stored under the serial number: a sensor added again (under a
// new name) and a window opened anew take it back; the first sensor's too.
TEST_F(SensorSessionWindow, PoseIsRememberedPerSerialNumber) {
    ASSERT_NO_FATAL_FAILURE(addSecond());
    ASSERT_NO_FATAL_FAILURE(setPoseByDialog(1, 1200, -300, 90));
    EXPECT_EQ(session().sensor(1).pose(), vlo::SensorPose(1200, -300, 90));
    ASSERT_TRUE(pyxtest::waitFor([&] { return session().sensor(0).serial() == kFirstSerial; }));
    ASSERT_NO_FATAL_FAILURE(setPoseByDialog(0, -200, 0, 180));
    EXPECT_EQ(window_->drawWidget()->sensorPose(), vlo::SensorPose(-200, 0, 180));
    {
        QSettings stored("Quorvi LTD.", "PYX Viewer");
        EXPECT_EQ(stored.value(QStringLiteral("sensor_poses/%1").arg(kSecondSerial)).toString(),
                  "1200,-300,90");
        EXPECT_EQ(stored.value(QStringLiteral("sensor_poses/%1").arg(kFirstSerial)).toString(),
                  "-200,0,180");
    }

    session().remove(1);
    ASSERT_EQ(session().count(), 1);
    ASSERT_NO_FATAL_FAILURE(addSecond());
    EXPECT_EQ(session().sensor(1).name(), "pyx_3") << "a name is not given twice";
    EXPECT_TRUE(pyxtest::waitFor(
        [&] { return session().sensor(1).pose() == vlo::SensorPose(1200, -300, 90); }));

    // A window opened anew, the sensors the other way round: each pose goes
    // with its sensor's serial number, not with its port or its name.
    window_->close();
    window_ =
        makeWindow({"--port", second_.devicePath(), "--connect", "--sensor", first_.devicePath()});
    ASSERT_TRUE(pyxtest::showAndWait(*window_));
    ASSERT_TRUE(pyxtest::waitFor([&] { return session().count() == 2; }));
    EXPECT_TRUE(pyxtest::waitFor(
        [&] { return session().sensor(0).pose() == vlo::SensorPose(1200, -300, 90); }));
    EXPECT_TRUE(pyxtest::waitFor(
        [&] { return session().sensor(1).pose() == vlo::SensorPose(-200, 0, 180); }));
    EXPECT_EQ(window_->drawWidget()->sensorPose(), vlo::SensorPose(1200, -300, 90));
}

// A pose from the command line wins over the one remembered, and is
// remembered in its place once the serial number is read.
TEST_F(SensorSessionWindow, CommandLinePoseWinsAndIsRemembered) {
    ASSERT_NO_FATAL_FAILURE(addSecond());
    ASSERT_NO_FATAL_FAILURE(setPoseByDialog(1, 1200, -300, 90));
    window_->close();
    window_ = makeWindow({"--port", first_.devicePath(), "--sensor", second_.devicePath(), "--pose",
                          "pyx_2=0,-500,-30"});
    ASSERT_TRUE(pyxtest::showAndWait(*window_));
    ASSERT_TRUE(pyxtest::waitFor([&] { return session().count() == 2; }));
    const SessionSensor& second = session().sensor(1);
    ASSERT_TRUE(pyxtest::waitFor([&] { return second.serial() == kSecondSerial; }));
    EXPECT_EQ(second.pose(), vlo::SensorPose(0, -500, -30));
    QSettings stored("Quorvi LTD.", "PYX Viewer");
    EXPECT_EQ(stored.value(QStringLiteral("sensor_poses/%1").arg(kSecondSerial)).toString(),
              "0,-500,-30");
    // Not connected through the bar: the first stays as it was.
    EXPECT_FALSE(window_->capturing());
}

// The dialog renames a sensor: its entry, the selector and its scans take
// the new name; a name another sensor has is refused with the reason.
TEST_F(SensorSessionWindow, DialogRenamesASensor) {
    PyxViewerWindow& w = *window_;
    ASSERT_NO_FATAL_FAILURE(addSecond());
    const SessionSensor& second = session().sensor(1);
    ASSERT_NO_FATAL_FAILURE(setPoseByDialog(1, 0, 0, 0, " rear "));
    EXPECT_EQ(second.name(), "rear");
    EXPECT_TRUE(pyxtest::waitFor([&] {
        return second.lastScan()->sensor_id == "rear" &&
               startsWith(w.sessionControls().entries()[1]->text(), "rear: Streaming");
    })) << w.sessionControls().entries()[1]->text().toStdString();
    EXPECT_EQ(w.sessionControls().selector()->itemText(1), "rear");

    ASSERT_NO_FATAL_FAILURE(setPoseByDialog(1, 0, 0, 0, "pyx_1"));
    EXPECT_EQ(second.name(), "rear");
    EXPECT_EQ(w.statusBar()->currentMessage(), "Not renamed: pyx_1 is the name of another sensor");
    ASSERT_NO_FATAL_FAILURE(setPoseByDialog(0, 0, 0, 0, "front"));
    EXPECT_EQ(w.sessionControls().entries()[0]->text(), "front");
    EXPECT_EQ(w.sessionControls().selector()->itemText(0), "front");
}

// Killing either emulator: the other goes on streaming and the lost one
// says so in its own status.
class LosingOne : public SensorSessionWindow, public ::testing::WithParamInterface<int> {};

TEST_P(LosingOne, LeavesTheOtherStreaming) {
    PyxViewerWindow& w = *window_;
    ASSERT_NO_FATAL_FAILURE(addSecond());
    const SessionSensor& second = session().sensor(1);
    const int killed = GetParam();
    (killed == 0 ? first_ : second_).stop();
    if (killed == 0) {
        ASSERT_TRUE(pyxtest::waitFor([&] { return startsWith(w.statusText(), "Sensor lost"); }))
            << w.statusText().toStdString();
        // The other still streams: scans keep coming after the loss.
        const vlo::ScanPtr before = second.lastScan();
        EXPECT_TRUE(pyxtest::waitFor([&] { return second.lastScan() != before; }));
        EXPECT_TRUE(startsWith(second.statusText(), "pyx_2: Streaming"))
            << second.statusText().toStdString();
    } else {
        ASSERT_TRUE(pyxtest::waitFor([&] { return second.lost(); }));
        EXPECT_TRUE(startsWith(second.statusText(), "pyx_2: Sensor lost"))
            << second.statusText().toStdString();
        EXPECT_TRUE(pyxtest::waitFor(
            [&] { return w.sessionControls().entries()[1]->text() == second.statusText(); }));
        ASSERT_TRUE(pyxtest::waitFor([&] {
            const auto& layers = w.drawWidget()->sensorLayers();
            return layers.size() == 2 && layers[1].stale;
        }));
        EXPECT_FALSE(w.drawWidget()->sensorLayers()[1].points.empty()) << "its last scan stays";
        const int sent = first_.scansSent();
        EXPECT_TRUE(first_.waitForScans(sent + 5, 30000));
        EXPECT_TRUE(startsWith(w.statusText(), "Streaming PYX-K7QB"))
            << w.statusText().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(EitherSensor, LosingOne, ::testing::Values(0, 1));

// A further sensor that comes back on its port (a link that names it, as
// /dev/serial/by-id does) streams on by itself; its entry said it was tried.
TEST_F(SensorSessionWindow, ALostSensorComesBackByItself) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string link = dir.filePath("rear-sensor").toStdString();
    ASSERT_TRUE(second_.startPty(link)) << second_.what();
    window_->sessionControls().addSensor(QString::fromStdString(link));
    const SessionSensor& second = session().sensor(1);
    ASSERT_TRUE(pyxtest::waitFor([&] { return second.lastScan() != nullptr; }))
        << second.statusText().toStdString();
    second_.stop();
    ASSERT_TRUE(pyxtest::waitFor([&] { return second.lost(); }));
    EXPECT_TRUE(second.statusText().endsWith(
        QStringLiteral("; trying %1 again every second").arg(QString::fromStdString(link))))
        << second.statusText().toStdString();
    ASSERT_TRUE(second_.startPty(link)) << second_.what();
    const vlo::ScanPtr before = second.lastScan();
    EXPECT_TRUE(pyxtest::waitFor([&] { return !second.lost() && second.lastScan() != before; }))
        << second.statusText().toStdString();
    EXPECT_TRUE(startsWith(second.statusText(), "pyx_2: Streaming"))
        << second.statusText().toStdString();
}

// Disconnecting the second from its entry's menu stops it alone, and it
// connects again from the same menu.
TEST_F(SensorSessionWindow, DisconnectingOneLeavesTheOtherStreaming) {
    PyxViewerWindow& w = *window_;
    ASSERT_NO_FATAL_FAILURE(addSecond());
    SensorStatusEntry* entry = w.sessionControls().entries()[1];
    auto* disconnect = entry->findChild<QAction*>("action_sensor_disconnect_");
    ASSERT_NE(disconnect, nullptr);
    disconnect->trigger();
    const SessionSensor& second = session().sensor(1);
    EXPECT_FALSE(second.active());
    EXPECT_TRUE(startsWith(second.statusText(), "pyx_2: Disconnected"))
        << second.statusText().toStdString();
    ASSERT_TRUE(pyxtest::waitFor([&] { return !second_.streaming(); }));
    const int sent = first_.scansSent();
    EXPECT_TRUE(first_.waitForScans(sent + 5, 30000));
    EXPECT_TRUE(startsWith(w.statusText(), "Streaming PYX-K7QB")) << w.statusText().toStdString();

    entry->findChild<QAction*>("action_sensor_connect_")->trigger();
    EXPECT_TRUE(pyxtest::waitFor([&] {
        return startsWith(second.statusText(), "pyx_2: Streaming");
    })) << second.statusText().toStdString();
}

// The selector hands the data table and the statistics to the chosen
// sensor: the statistics start afresh with its scans, 1081 steps long.
TEST_F(SensorSessionWindow, SelectorPicksTheSensorOfTableAndStatistics) {
    PyxViewerWindow& w = *window_;
    ASSERT_NO_FATAL_FAILURE(addSecond());
    ASSERT_TRUE(pyxtest::waitFor([&] { return w.statistics().scans() > 0; }));
    EXPECT_EQ(w.statistics().all().size(), 726u);
    QComboBox* selector = w.sessionControls().selector();
    selector->setCurrentIndex(1);
    emit selector->activated(1);
    EXPECT_EQ(session().selected(), 1);
    ASSERT_TRUE(pyxtest::waitFor([&] { return w.statistics().scans() > 2; }));
    EXPECT_EQ(w.statistics().all().size(), 1081u);

    // A removed selected sensor gives the table back to the first.
    session().remove(1);
    EXPECT_EQ(session().selected(), 0);
    ASSERT_TRUE(pyxtest::waitFor([&] { return w.statistics().scans() > 0; }));
    EXPECT_EQ(w.statistics().all().size(), 726u);
    EXPECT_TRUE(w.sessionControls().entries().empty());
    EXPECT_TRUE(w.drawWidget()->sensorLayers().empty());
}

// A file opened takes the further sensors out of the view and the session,
// and no sensor is added while it is open: the status bar says why.
TEST_F(SensorSessionWindow, AFileOpenedTakesTheFurtherSensorsOut) {
    PyxViewerWindow& w = *window_;
    ASSERT_NO_FATAL_FAILURE(addSecond());
    w.openFile(QStringLiteral(PYX_SAMPLE_DIR));
    EXPECT_EQ(session().count(), 1);
    EXPECT_TRUE(w.drawWidget()->sensorLayers().empty());
    EXPECT_TRUE(w.sessionControls().entries().empty());
    ASSERT_TRUE(pyxtest::waitFor([&] { return w.playback()->isOpen(); }))
        << w.statusText().toStdString();
    w.sessionControls().addSensor(QString::fromStdString(second_.devicePath()));
    EXPECT_EQ(session().count(), 1);
    EXPECT_EQ(w.statusBar()->currentMessage(), "No sensor added: a recording is open");
}

// The window as a user sees it, the scan view's OpenGL frame put in by
// hand.
void saveShot(PyxViewerWindow& w, const QString& path) {
    QImage shot = w.grab().toImage();
    QPainter paint(&shot);
    PyxDrawWidget* view = w.drawWidget();
    paint.drawImage(view->mapTo(&w, QPoint(0, 0)), view->grabFramebuffer().scaled(view->size()));
    paint.end();
    ASSERT_TRUE(shot.save(path)) << path.toStdString();
}

// Pictures for the eye and the documentation (PYX_SESSION_SHOTS=folder):
// two sensors side by side at the front corners of a robot, then the
// second lost.
TEST_F(SensorSessionWindow, Screenshots) {
    const QString folder = qEnvironmentVariable("PYX_SESSION_SHOTS");
    if (folder.isEmpty()) {
        GTEST_SKIP() << "PYX_SESSION_SHOTS not set";
    }
    PyxViewerWindow& w = *window_;
    w.resize(1200, 800);
    session().setPose(0, vlo::SensorPose(400, 300, 30));
    ASSERT_NO_FATAL_FAILURE(addSecond());
    session().setPose(1, vlo::SensorPose(400, -300, -30));
    w.drawWidget()->setZoomRatio(14.0);
    const SessionSensor& second = session().sensor(1);
    // The first's stream restarted for its serial number: its rate settled.
    const QRegularExpression settled(QStringLiteral(" at (9|10)\\.\\d Hz"));
    ASSERT_TRUE(pyxtest::waitFor([&] {
        return settled.match(w.statusText()).hasMatch() && second.status().measuredRate() > 0 &&
               w.sessionControls().entries()[1]->text() == second.statusText();
    }));
    ASSERT_NO_FATAL_FAILURE(saveShot(w, folder + "/viewer-two-sensors.png"));
    second_.stop();
    ASSERT_TRUE(pyxtest::waitFor([&] {
        return second.lost() && w.sessionControls().entries()[1]->text() == second.statusText();
    }));
    ASSERT_TRUE(pyxtest::waitFor([&] { return w.drawWidget()->sensorLayers()[1].stale; }));
    QTest::qWait(300);
    ASSERT_NO_FATAL_FAILURE(saveShot(w, folder + "/viewer-one-of-two-lost.png"));
}

}  // namespace
