#ifndef PYX_VIEWER_FAILURE_TEXTS_H
#define PYX_VIEWER_FAILURE_TEXTS_H

#include <QString>
#include <string>

#include "scan/ScanFailure.h"
#include "sensor/CaptureSettings.h"
#include "sensor/SensorParameter.h"

// What the viewer tells the user when the sensor fails it: the library's
// what() text kept as it is, the system's reason where a port did not open,
// and a plain word on what it means where the text alone is cryptic. Pure
// functions; the texts go through the translator under "FailureTexts".

// Why a connect failed. failure: the sensor's reason code and what() text
// (mPyxCtrl::failure()); system_reason: why the port did not open
// (mPyxCtrl::systemReason(), may be empty). The meaning added goes by the
// reason code; the result starts with the library's text: "open failed:
// /dev/ttyACM0: Permission denied - ..." (with the dialout hint), "baudrate
// is not detected. (no sensor answered at 115200, 19200 or 38400 bit/s)", ...
QString connectFailureText(const vlo::ScanFailure& failure, const std::string& system_reason);

// Why a stream ended before it delivered a scan, or a sensor was lost: the
// library's text with the meaning of its reason code. model: the sensor's
// model name.
QString streamFailureText(const vlo::ScanFailure& failure, const std::string& model);

// Parameters that nothing can be drawn or requested from (0 steps per
// revolution, first step after the last, a measuring area outside the
// revolution or beyond what a request can name): why, for the user; empty
// when they are usable.
QString parameterProblem(const vlo::SensorParameter& p);

// Capture settings whose range cannot be requested from a sensor with
// these (usable) parameters: first after last, or outside its steps. Empty
// when it can.
QString settingsProblem(const vlo::CaptureSettings& s, const vlo::SensorParameter& p);

#endif
