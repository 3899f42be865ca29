// The connection bar against a real controller and the emulator on a
// pseudo-terminal, with the port list from an in-memory registry.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <atomic>
#include <string>

#include "ConnectThread.h"
#include "SensorEmulator.h"
#include "SerialConnectWidget.h"
#include "WidgetTestSupport.h"
#include "connections/MemoryRegistry.h"
#include "sensor/PyxCtrl.h"

namespace {

const char* const SerialComm = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
const char* const UsbEnum = "SYSTEM\\CurrentControlSet\\Enum\\USB";

QStringList items(const QComboBox& box) {
    QStringList list;
    for (int i = 0; i < box.count(); ++i) {
        list << box.itemText(i);
    }
    return list;
}

class ConnectPanel : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* port : {"COM1", "COM2", "COM5", "COM7"}) {
            registry_.setValue(SerialComm, std::string("\\Device\\") + port, port);
        }
        registry_.setValue(std::string(UsbEnum) + "\\VID_15D1&PID_0000\\1", "FriendlyName",
                           "PYX Series USB Device Driver (COM5)");
        ASSERT_TRUE(emulator_.startPty()) << emulator_.what();
    }

    void expectDisconnected(const SerialConnectWidget& panel) {
        EXPECT_TRUE(panel.device_combobox_->isEnabled());
        EXPECT_TRUE(panel.rescan_button_->isEnabled());
        EXPECT_FALSE(panel.connect_button_->isChecked());
        EXPECT_EQ(panel.connect_button_->text(), "Connect");
    }

    vlo::MemoryRegistry registry_;
    pyxemu::SensorEmulator emulator_;
    vlo::PyxCtrl sensor_;
};

TEST_F(ConnectPanel, ListsTheSensorPortFirstAtStartAndAfterEachRescan) {
    SerialConnectWidget panel(&sensor_, nullptr, &registry_);
    EXPECT_EQ(items(*panel.device_combobox_), QStringList({"COM5", "COM2", "COM1", "COM7"}));
    EXPECT_EQ(panel.device_combobox_->currentText(), "COM5");

    // A second sensor port appears; the user had picked another entry.
    registry_.setValue(SerialComm, "\\Device\\Serial9", "COM9");
    registry_.setValue(std::string(UsbEnum) + "\\VID_15D1&PID_0000\\2", "FriendlyName",
                       "PYX-N4T8 USB Device Driver (COM9)");
    panel.device_combobox_->setCurrentIndex(3);
    QTest::mouseClick(panel.rescan_button_, Qt::LeftButton);
    EXPECT_EQ(items(*panel.device_combobox_),
              QStringList({"COM5", "COM9", "COM1", "COM7", "COM2"}));
    EXPECT_EQ(panel.device_combobox_->currentText(), "COM5");

    // A device given on the command line goes in front of everything, once.
    panel.setFirstDevice("COM7");
    EXPECT_EQ(items(*panel.device_combobox_),
              QStringList({"COM7", "COM5", "COM9", "COM1", "COM2"}));
    panel.setFirstDevice("/dev/serial/by-id/usb-sensor");
    EXPECT_EQ(panel.device_combobox_->currentText(), "/dev/serial/by-id/usb-sensor");
    EXPECT_EQ(panel.device_combobox_->count(), 6);
}

TEST_F(ConnectPanel, ConnectAndDisconnectChangeTheControlsAndReportOnce) {
    SerialConnectWidget panel(&sensor_, nullptr, &registry_);
    ASSERT_TRUE(pyxtest::showAndWait(panel));
    EXPECT_FALSE(panel.rescan_button_->icon().pixmap(18, 18).isNull()) << "icon not embedded";
    expectDisconnected(panel);
    panel.setFirstDevice(emulator_.devicePath());
    QSignalSpy connected(&panel, &SerialConnectWidget::connectEvent);
    QSignalSpy disconnected(&panel, &SerialConnectWidget::disconnectEvent);

    // The event comes before the controls change: a listener sees the
    // sensor connected while the button still reads "Connect".
    QString text_at_event;
    QObject::connect(&panel, &SerialConnectWidget::connectEvent, &panel, [&] {
        EXPECT_TRUE(sensor_.isConnected());
        text_at_event = panel.connect_button_->text();
    });
    QTest::mouseClick(panel.connect_button_, Qt::LeftButton);
    ASSERT_EQ(connected.count(), 1) << sensor_.what();
    EXPECT_EQ(text_at_event, "Connect");
    EXPECT_EQ(disconnected.count(), 0);
    EXPECT_FALSE(panel.device_combobox_->isEnabled());
    EXPECT_FALSE(panel.rescan_button_->isEnabled());
    EXPECT_TRUE(panel.connect_button_->isChecked());
    EXPECT_EQ(panel.connect_button_->text(), "Disconnect");

    QTest::mouseClick(panel.connect_button_, Qt::LeftButton);
    EXPECT_EQ(disconnected.count(), 1);
    EXPECT_EQ(connected.count(), 1);
    EXPECT_FALSE(sensor_.isConnected());
    expectDisconnected(panel);
}

TEST_F(ConnectPanel, AFailedConnectUnchecksAndTheNextClickUsesTheTypedPort) {
    SerialConnectWidget panel(&sensor_, nullptr, &registry_);
    panel.setFirstDevice("/nonexistent/ttyPYX0");
    QSignalSpy connected(&panel, &SerialConnectWidget::connectEvent);

    QTest::mouseClick(panel.connect_button_, Qt::LeftButton);
    EXPECT_EQ(connected.count(), 0);
    expectDisconnected(panel);

    // A path no scan lists, typed into the box.
    panel.device_combobox_->setEditText(QString::fromStdString(emulator_.devicePath()));
    QTest::mouseClick(panel.connect_button_, Qt::LeftButton);
    EXPECT_EQ(connected.count(), 1) << sensor_.what();
    EXPECT_TRUE(panel.connect_button_->isChecked());
    EXPECT_EQ(panel.device_combobox_->count(), 5) << "a typed path joined the list";
}

TEST_F(ConnectPanel, DisconnectIsReportedAfterTheLineWentAway) {
    SerialConnectWidget panel(&sensor_, nullptr, &registry_);
    panel.setFirstDevice(emulator_.devicePath());
    QSignalSpy disconnected(&panel, &SerialConnectWidget::disconnectEvent);
    QTest::mouseClick(panel.connect_button_, Qt::LeftButton);
    ASSERT_TRUE(panel.connect_button_->isChecked()) << sensor_.what();

    emulator_.stop();
    QTest::mouseClick(panel.connect_button_, Qt::LeftButton);
    EXPECT_EQ(disconnected.count(), 1);
    expectDisconnected(panel);
}

// The background connect passes the placeholder name from its own thread and
// leaves the controls alone.
TEST(ConnectThreadTest, ConnectsThroughTheBarFromItsOwnThread) {
    class RecordingBar : public ConnectWidget {
    public:
        bool connectDevice(const char* device) override {
            name = device;
            thread = QThread::currentThread();
            return true;
        }
        void disconnectDevice() override {}
        void rescan() override { setDevices({"COM1"}); }
        std::string name;
        std::atomic<QThread*> thread{nullptr};
    };
    RecordingBar bar;
    bar.rescan();
    ConnectThread thread(&bar);
    thread.start();
    ASSERT_TRUE(thread.wait(5000));
    EXPECT_EQ(bar.name, "dummy");
    EXPECT_EQ(bar.thread.load(), &thread);
    EXPECT_FALSE(bar.connect_button_->isChecked());
    EXPECT_EQ(bar.connect_button_->text(), "Connect");
}

}  // namespace
