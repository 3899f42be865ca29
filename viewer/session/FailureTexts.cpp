#include "session/FailureTexts.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("FailureTexts", text);
}

// The library's text, then what it means in plain words.
QString explained(const std::string& what, const QString& meaning) {
    return QString::fromStdString(what) + QStringLiteral(" (") + meaning + QStringLiteral(")");
}

// Two faults that no reason code tells apart from the others of their code:
// a reply that never ends (a flood after the echo), and a send that timed
// out (the port's output held back) among the lost lines. The library's
// texts for them are fixed (TavoHandler, SerialCtrl).
bool floods(const std::string& what) {
    return what.rfind("the reply to ", 0) == 0 && what.find(" does not end") != std::string::npos;
}

bool sendBlocked(const std::string& what) {
    return what.rfind("send timed out", 0) == 0;
}

// The port did not open: the library's text, the system's reason and, by the
// reason code, what to do about it.
QString portFailureText(const vlo::ScanFailure& failure, const std::string& system_reason) {
    if (system_reason.empty()) {
        return QString::fromStdString(failure.what);
    }
    QString text = QString::fromStdString(failure.what + ": " + system_reason);
    switch (failure.reason) {
        case vlo::ScanFailure::PortDenied:
            text +=
                tr(" - add your user to the group \"dialout\" (sudo usermod -aG dialout "
                   "$USER), then log in again");
            break;
        case vlo::ScanFailure::PortBusy:
            text += tr(" - close the other program, or pick another port");
            break;
        case vlo::ScanFailure::PortNotSerial:
            text += tr(" - this is no serial port");
            break;
        default:
            break;
    }
    return text;
}

// The largest step a scan request can name (four digits).
constexpr int kLargestRequestStep = 9999;

}  // namespace

QString connectFailureText(const vlo::ScanFailure& failure, const std::string& system_reason) {
    const std::string& what = failure.what;
    switch (failure.reason) {
        case vlo::ScanFailure::PortNotFound:
        case vlo::ScanFailure::PortDenied:
        case vlo::ScanFailure::PortBusy:
        case vlo::ScanFailure::PortNotSerial:
        case vlo::ScanFailure::PortFailed:
            return portFailureText(failure, system_reason);
        case vlo::ScanFailure::NoSensor:
            // A sensor that answers at a rate but never ends its reply also
            // ends the probe.
            return floods(what) ? explained(what, tr("the sensor floods the line after its echo"))
                                : explained(what, tr("no sensor answered at 115200, 19200 or "
                                                     "38400 bit/s"));
        case vlo::ScanFailure::ProtocolRefused:
            return explained(what, tr("the sensor refused to switch to the TAVO 2.0 protocol"));
        case vlo::ScanFailure::NotImplemented:
            return explained(what, tr("the simulation mode (-s) has no simulated sensor"));
        case vlo::ScanFailure::ParametersBad:
            return floods(what) ? explained(what, tr("the sensor floods the line after its echo"))
                                : explained(what, tr("the sensor's parameters could not be read"));
        case vlo::ScanFailure::LinkLost:
            // The connection's own text says which way the line failed.
            return sendBlocked(what)
                       ? explained(what, tr("the port takes no data: its output is held back"))
                       : QString::fromStdString(what);
        default:
            return floods(what) ? explained(what, tr("the sensor floods the line after its echo"))
                                : QString::fromStdString(what);
    }
}

QString streamFailureText(const vlo::ScanFailure& failure, const std::string& model) {
    const std::string& what = failure.what;
    switch (failure.reason) {
        case vlo::ScanFailure::NotSupported:
            return explained(what, tr("intensity capture is not supported by this model (%1)")
                                       .arg(QString::fromStdString(model)));
        case vlo::ScanFailure::LinkLost:
            return explained(what, tr("the line went away"));
        case vlo::ScanFailure::RequestRefused:
            return explained(what, tr("the sensor refused the scan request"));
        default:
            return QString::fromStdString(what);
    }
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
