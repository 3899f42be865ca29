#include "session/FailureTexts.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("FailureTexts", text);
}

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The library's text, then what it means in plain words.
QString explained(const std::string& what, const QString& meaning) {
    return QString::fromStdString(what) + QStringLiteral(" (") + meaning + QStringLiteral(")");
}

// The largest step a scan request can name (four digits).
constexpr int kLargestRequestStep = 9999;

}  // namespace

QString connectFailureText(const std::string& what, const std::string& system_reason) {
    if (startsWith(what, "open failed: ")) {
        if (system_reason.empty()) {
            return QString::fromStdString(what);
        }
        QString text = QString::fromStdString(what + ": " + system_reason);
        if (system_reason == "Permission denied") {
            text +=
                tr(" - add your user to the group \"dialout\" (sudo usermod -aG dialout "
                   "$USER), then log in again");
        } else if (system_reason == "held by another program") {
            text += tr(" - close the other program, or pick another port");
        } else if (system_reason == "not a terminal") {
            text += tr(" - this is no serial port");
        }
        return text;
    }
    if (what == "baudrate is not detected.") {
        return explained(what, tr("no sensor answered at 115200, 19200 or 38400 bit/s"));
    }
    if (startsWith(what, "TAVO1.1 protocol is not supported")) {
        return explained(what, tr("the sensor refused to switch to the TAVO 2.0 protocol"));
    }
    if (what == "Not implemented.") {
        return explained(what, tr("the simulation mode (-s) has no simulated sensor"));
    }
    if (startsWith(what, "send timed out")) {
        return explained(what, tr("the port takes no data: its output is held back"));
    }
    if (startsWith(what, "the reply to ") && what.find(" does not end") != std::string::npos) {
        return explained(what, tr("the sensor floods the line after its echo"));
    }
    if (what == "Invalid PP response." || what == "PP fail.") {
        return explained(what, tr("the sensor's parameters could not be read"));
    }
    return QString::fromStdString(what);
}

QString streamFailureText(const std::string& what, const std::string& model) {
    if (what == "This pyx is not support intensity capture.") {
        return explained(what, tr("intensity capture is not supported by this model (%1)")
                                   .arg(QString::fromStdString(model)));
    }
    if (what == "device disconnected.") {
        return explained(what, tr("the line went away"));
    }
    if (startsWith(what, "the sensor answered ")) {
        return explained(what, tr("the sensor refused the scan request"));
    }
    return QString::fromStdString(what);
}

QString parameterProblem(const vlo::SensorParameter& p) {
    if (p.steps_per_revolution <= 0) {
        return tr("the sensor reports %1 steps per revolution: its scans cannot be drawn")
            .arg(p.steps_per_revolution);
    }
    if (p.first_step > p.last_step) {
        return tr("the sensor's first step (%1) lies after its last step (%2): no scan can be "
                  "requested")
            .arg(p.first_step)
            .arg(p.last_step);
    }
    if (p.first_step < 0 || p.last_step >= p.steps_per_revolution ||
        p.last_step > kLargestRequestStep) {
        return tr("the sensor's steps %1-%2 lie outside its %3 steps per revolution: no scan "
                  "can be requested")
            .arg(p.first_step)
            .arg(p.last_step)
            .arg(p.steps_per_revolution);
    }
    return QString();
}

QString settingsProblem(const vlo::CaptureSettings& s, const vlo::SensorParameter& p) {
    if (s.range_first > s.range_last) {
        return tr("the capture range starts at step %1, after its last step %2: nothing is "
                  "requested")
            .arg(s.range_first)
            .arg(s.range_last);
    }
    const int last = std::min(p.steps_per_revolution - 1, kLargestRequestStep);
    if (s.range_first < 0 || s.range_last > last) {
        return tr("the capture range %1-%2 lies outside the sensor's steps 0-%3: nothing is "
                  "requested")
            .arg(s.range_first)
            .arg(s.range_last)
            .arg(last);
    }
    return QString();
}
