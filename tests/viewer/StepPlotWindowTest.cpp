// The step plot in the window: live with intensity from the emulator, and
// in the timeline, where a seek fills it from the history the file
// delivers, up to the new position.
#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <vector>

#include "PyxViewerWindow.h"
#include "SensorEmulator.h"
#include "WidgetTestSupport.h"
#include "WindowFixture.h"
#include "panels/SerialConnectWidget.h"
#include "panels/StepPlot.h"
#include "playback/PlaybackSession.h"

namespace {

// Hangs only: generous for a loaded machine.
constexpr int kWaitMsec = 30000;

class StepPlotWindow : public pyxtest::WindowFixture<> {
protected:
    void TearDown() override {
        if (window_) {
            window_->close();
        }
        window_.reset();
    }
    std::string status() const { return window_->statusText().toStdString(); }

    std::unique_ptr<PyxViewerWindow> window_;
};

// "-i": each sample carries the intensity of its steps, as the scans do.
TEST_F(StepPlotWindow, ShowsIntensityLive) {
    pyxemu::SensorEmulator emulator;
    ASSERT_TRUE(emulator.startPty()) << emulator.what();
    window_ = makeWindow({"--port", emulator.devicePath(), "-i"});
    ASSERT_TRUE(pyxtest::showAndWait(*window_));
    QTest::mouseClick(window_->connectWidget()->connectButton(), Qt::LeftButton);
    window_->receiveDrawLine({384, 200});
    StepPlot& plot = *window_->stepPlot();
    ASSERT_TRUE(pyxtest::waitFor([&] { return plot.samples().size() >= 5; }, kWaitMsec))
        << status();
    const StepPlot::Sample& last = plot.samples().back();
    ASSERT_EQ(last.intensities.size(), 2u);
    EXPECT_GT(last.intensities[0], 0);
    EXPECT_TRUE(plot.showsIntensity());

    // For the eye (PYX_STEP_PLOT_SHOTS=folder): the plot in its dock.
    const QString shots = QString::fromLocal8Bit(qgetenv("PYX_STEP_PLOT_SHOTS"));
    if (!shots.isEmpty()) {
        window_->resize(1000, 700);
        pyxtest::child<QAction>(*window_, "action_step_plot_")->trigger();
        ASSERT_TRUE(pyxtest::waitFor(
            [&] {
                return plot.isVisible() &&
                       plot.samples().back().time_msec - plot.samples().front().time_msec > 4000;
            },
            kWaitMsec));
        pyxtest::saveWindowShot(*window_, *window_->drawWidget(),
                                shots + QStringLiteral("/viewer-step-plot.png"));
    }
}

// A seek to the middle of a recording: the plot holds the scans before the
// new position at their times in the file, ending at it, not one pile at
// the moment they arrived; paused, it stays so.
TEST_F(StepPlotWindow, AfterASeekItShowsTheHistoryUpToThePosition) {
    window_ = makeWindow();
    ASSERT_TRUE(pyxtest::showAndWait(*window_));
    window_->openFile(QStringLiteral(PYX_SAMPLE_DIR));
    PlaybackSession* p = window_->playback();
    ASSERT_TRUE(pyxtest::waitFor([p] { return p->isOpen() && p->scanNumber() >= 1; }, kWaitMsec))
        << status();
    p->setPaused(true);
    window_->receiveDrawLine({300});
    StepPlot& plot = *window_->stepPlot();
    const std::size_t to = p->scanCount() * 2 / 3;
    ASSERT_GT(to, 60u);
    p->seekIndex(to);
    ASSERT_TRUE(pyxtest::waitFor([&] { return p->scanNumber() == to + 1; }, kWaitMsec)) << status();
    // The player has delivered the burst; the window draws it in order.
    const long at = static_cast<long>(p->elapsedSeconds() * 1000);
    ASSERT_TRUE(pyxtest::waitFor(
        [&] {
            return !plot.samples().empty() && std::abs(plot.samples().back().time_msec - at) <= 100;
        },
        kWaitMsec))
        << (plot.samples().empty() ? -1 : plot.samples().back().time_msec) << " vs " << at;
    // Times in the file, not on the clock: the seek's 200 scans of history
    // reach back some 20 s of the sample before the position.
    EXPECT_LT(plot.samples().front().time_msec, at - 3000) << "seconds of history";
    for (std::size_t i = 1; i < plot.samples().size(); ++i) {
        ASSERT_GT(plot.samples()[i].time_msec, plot.samples()[i - 1].time_msec) << i;
    }

    // For the eye (PYX_STEP_PLOT_SHOTS=folder): the plot under the timeline.
    const QString shots = QString::fromLocal8Bit(qgetenv("PYX_STEP_PLOT_SHOTS"));
    if (!shots.isEmpty()) {
        window_->resize(1000, 700);
        pyxtest::child<QAction>(*window_, "action_step_plot_")->trigger();
        ASSERT_TRUE(pyxtest::waitFor([&] { return plot.isVisible(); }, kWaitMsec));
        pyxtest::saveWindowShot(*window_, *window_->drawWidget(),
                                shots + QStringLiteral("/timeline-step-plot.png"));
    }
}

}  // namespace
