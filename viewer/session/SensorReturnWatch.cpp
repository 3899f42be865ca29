/*
 * Repeats connect attempts from one single-shot timer: lost() arms it, its timeout runs the
 * attempt, and attemptEnded() arms it again after a failure or ends the wait.
 */
#include "session/SensorReturnWatch.h"

SensorReturnWatch::SensorReturnWatch(std::function<void()> attempt) : attempt_(std::move(attempt)) {
    timer_.setSingleShot(true);
    timer_.setInterval(kRetryMsec);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (!waiting_) {
            return;
        }
        ++attempts_;
        // Set before the call, so that an attemptEnded() made from within attempt_() is not
        // ignored.
        attempting_ = true;
        attempt_();
    });
}

void SensorReturnWatch::setEnabled(bool on) {
    enabled_ = on;
    if (!on) {
        stop();
    }
}

bool SensorReturnWatch::lost() {
    if (!enabled_) {
        return false;
    }
    waiting_ = true;
    attempting_ = false;
    attempts_ = 0;
    timer_.start();
    return true;
}

void SensorReturnWatch::attemptEnded(bool connected) {
    if (!attempting_) {
        return;
    }
    attempting_ = false;
    if (connected) {
        stop();
    } else if (waiting_) {
        timer_.start();
    }
}

void SensorReturnWatch::stop() {
    waiting_ = false;
    attempting_ = false;
    timer_.stop();
}
