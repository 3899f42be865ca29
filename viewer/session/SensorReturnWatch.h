#ifndef PYX_VIEWER_SENSOR_RETURN_WATCH_H
#define PYX_VIEWER_SENSOR_RETURN_WATCH_H

#include <QTimer>
#include <functional>

// "Reconnect when the sensor returns": after a sensor was lost, an attempt
// to connect the same port with the same settings once a second, until one
// succeeds, the user connects or disconnects himself, or the option is
// switched off.
//
// Only the timing and the state live here; attempt (given at construction,
// not empty) makes the connect, as the Connect button does, and the window
// reports its outcome with attemptEnded(). A second never passes with two
// attempts under way: the next is timed from the end of the last.
//
// GUI thread only.
class SensorReturnWatch {
public:
    static constexpr int kRetryMsec = 1000;

    explicit SensorReturnWatch(std::function<void()> attempt);

    // The option; switching it off ends a wait under way. On by default.
    void setEnabled(bool on);
    bool isEnabled() const { return enabled_; }

    // The sensor was lost: the wait begins, if the option is on. True when it
    // did.
    bool lost();
    // An attempt the watch made has ended: connected (the wait is over) or
    // not (the next comes a second later).
    void attemptEnded(bool connected);
    // The user connected or disconnected himself: the wait is over.
    void stop();

    // The wait is under way (an attempt runs or the next is due).
    bool isWaiting() const { return waiting_; }
    // An attempt of the watch is under way now.
    bool isAttempting() const { return attempting_; }
    // Attempts made since the loss.
    int attempts() const { return attempts_; }

private:
    std::function<void()> attempt_;
    QTimer timer_;
    bool enabled_ = true;
    bool waiting_ = false;
    bool attempting_ = false;
    int attempts_ = 0;
};

#endif
