// The connection bar: the port list from an in-memory registry, the
// controls through a connect that runs elsewhere (the window's sensor
// worker), and the events it reports.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <string>

#include "WidgetTestSupport.h"
#include "connections/discovery/MemoryRegistry.h"
#include "panels/SerialConnectWidget.h"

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
    }

    void expectDisconnected(const SerialConnectWidget& panel) {
        EXPECT_TRUE(panel.deviceList()->isEnabled());
        EXPECT_TRUE(panel.rescanButton()->isEnabled());
        EXPECT_FALSE(panel.connectButton()->isChecked());
        EXPECT_EQ(panel.connectButton()->text(), "Connect");
    }

    // A bar on the fixture's registry with first_device in front (none when
    // empty), and spies on what it reports.
    struct Bar {
        Bar(vlo::Registry* registry, const std::string& first_device) : panel(nullptr, registry) {
            if (!first_device.empty()) {
                panel.setFirstDevice(first_device);
            }
        }
        void click() { QTest::mouseClick(panel.connectButton(), Qt::LeftButton); }

        SerialConnectWidget panel;
        QSignalSpy requested{&panel, &SerialConnectWidget::connectRequest};
        QSignalSpy connected{&panel, &SerialConnectWidget::connectEvent};
        QSignalSpy disconnected{&panel, &SerialConnectWidget::disconnectEvent};
    };

    vlo::MemoryRegistry registry_;
};

TEST_F(ConnectPanel, ListsTheSensorPortFirstAtStartAndAfterEachRescan) {
    SerialConnectWidget panel(nullptr, &registry_);
    EXPECT_EQ(items(*panel.deviceList()), QStringList({"COM5", "COM2", "COM1", "COM7"}));
    EXPECT_EQ(panel.deviceList()->currentText(), "COM5");

    // A second sensor port appears; the user had picked another entry.
    registry_.setValue(SerialComm, "\\Device\\Serial9", "COM9");
    registry_.setValue(std::string(UsbEnum) + "\\VID_15D1&PID_0000\\2", "FriendlyName",
                       "PYX-N4T8 USB Device Driver (COM9)");
    panel.deviceList()->setCurrentIndex(3);
    QTest::mouseClick(panel.rescanButton(), Qt::LeftButton);
    EXPECT_EQ(items(*panel.deviceList()), QStringList({"COM5", "COM9", "COM1", "COM7", "COM2"}));
    EXPECT_EQ(panel.deviceList()->currentText(), "COM5");

    // A device given on the command line goes in front of everything, once.
    panel.setFirstDevice("COM7");
    EXPECT_EQ(items(*panel.deviceList()), QStringList({"COM7", "COM5", "COM9", "COM1", "COM2"}));
    panel.setFirstDevice("/dev/serial/by-id/usb-sensor");
    EXPECT_EQ(panel.deviceList()->currentText(), "/dev/serial/by-id/usb-sensor");
    EXPECT_EQ(panel.deviceList()->count(), 6);
}

TEST_F(ConnectPanel, ConnectAndDisconnectChangeTheControlsAndReportOnce) {
    Bar b(&registry_, "/dev/pts/41");
    SerialConnectWidget& panel = b.panel;
    ASSERT_TRUE(pyxtest::showAndWait(panel));
    EXPECT_FALSE(panel.rescanButton()->icon().pixmap(18, 18).isNull()) << "icon not embedded";
    expectDisconnected(panel);

    // The click only asks; while the connect runs nothing can be clicked.
    b.click();
    ASSERT_EQ(b.requested.count(), 1);
    EXPECT_EQ(b.requested.at(0).at(0).toString(), "/dev/pts/41");
    EXPECT_EQ(b.connected.count(), 0);
    EXPECT_EQ(panel.state(), ConnectWidget::Connecting);
    EXPECT_FALSE(panel.connectButton()->isEnabled());
    EXPECT_FALSE(panel.deviceList()->isEnabled());
    EXPECT_FALSE(panel.rescanButton()->isEnabled());
    EXPECT_EQ(panel.connectButton()->text(), "Connecting…");

    // The event comes before the controls change: a listener sees the
    // button still reading "Connecting…".
    QString text_at_event;
    QObject::connect(&panel, &SerialConnectWidget::connectEvent, &panel,
                     [&] { text_at_event = panel.connectButton()->text(); });
    panel.connectFinished(true);
    ASSERT_EQ(b.connected.count(), 1);
    EXPECT_EQ(text_at_event, "Connecting…");
    EXPECT_EQ(b.disconnected.count(), 0);
    EXPECT_FALSE(panel.deviceList()->isEnabled());
    EXPECT_FALSE(panel.rescanButton()->isEnabled());
    EXPECT_TRUE(panel.connectButton()->isEnabled());
    EXPECT_TRUE(panel.connectButton()->isChecked());
    EXPECT_EQ(panel.connectButton()->text(), "Disconnect");

    b.click();
    EXPECT_EQ(b.disconnected.count(), 1);
    EXPECT_EQ(b.connected.count(), 1);
    EXPECT_EQ(b.requested.count(), 1);
    expectDisconnected(panel);
}

TEST_F(ConnectPanel, AFailedConnectUnchecksAndTheNextClickUsesTheTypedPort) {
    Bar b(&registry_, "/nonexistent/ttyPYX0");
    SerialConnectWidget& panel = b.panel;

    b.click();
    ASSERT_EQ(b.requested.count(), 1);
    panel.connectFinished(false);
    EXPECT_EQ(b.connected.count(), 0);
    expectDisconnected(panel);

    // A path no scan lists, typed into the box.
    panel.deviceList()->setEditText("/dev/pts/42");
    b.click();
    ASSERT_EQ(b.requested.count(), 2);
    EXPECT_EQ(b.requested.at(1).at(0).toString(), "/dev/pts/42");
    panel.connectFinished(true);
    EXPECT_EQ(b.connected.count(), 1);
    EXPECT_TRUE(panel.connectButton()->isChecked());
    EXPECT_EQ(panel.deviceList()->count(), 5) << "a typed path joined the list";
}

// A lost line returns the bar to Disconnected at once, without a second
// disconnect; the next click connects again.
TEST_F(ConnectPanel, ALostConnectionReturnsTheBarToConnect) {
    Bar b(&registry_, "/dev/pts/43");
    SerialConnectWidget& panel = b.panel;
    b.click();
    panel.connectFinished(true);
    ASSERT_TRUE(panel.connectButton()->isChecked());

    panel.connectionLost();
    EXPECT_EQ(b.disconnected.count(), 0);
    expectDisconnected(panel);
    b.click();
    EXPECT_EQ(b.requested.count(), 2);
    EXPECT_EQ(panel.state(), ConnectWidget::Connecting);
}

// From the keyboard: Space on the button connects, and once the connect is
// through the button has the focus back, so that Space disconnects.
TEST_F(ConnectPanel, TheButtonKeepsTheKeyboardThroughTheConnect) {
    Bar b(&registry_, "/dev/pts/44");
    SerialConnectWidget& panel = b.panel;
    // The window's own focus widget: no need to take the X server's input
    // focus from the other tests that share it.
    ASSERT_TRUE(pyxtest::showAndWait(panel));
    panel.connectButton()->setFocus();
    ASSERT_EQ(panel.focusWidget(), panel.connectButton());
    QTest::keyClick(panel.connectButton(), Qt::Key_Space);
    ASSERT_EQ(panel.state(), ConnectWidget::Connecting);
    panel.connectFinished(true);
    EXPECT_EQ(panel.focusWidget(), panel.connectButton());
    QTest::keyClick(panel.connectButton(), Qt::Key_Space);
    EXPECT_EQ(b.disconnected.count(), 1);
    expectDisconnected(panel);
}

// A connect made without the bar (a replay connects by itself) reports the
// event and leaves the controls alone.
TEST_F(ConnectPanel, AConnectMadeWithoutTheBarLeavesItsControlsAlone) {
    Bar b(&registry_, "");
    SerialConnectWidget& panel = b.panel;
    panel.connectFinished(true);
    EXPECT_EQ(b.connected.count(), 1);
    expectDisconnected(panel);
}

}  // namespace
