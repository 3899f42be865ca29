#ifndef PYX_VIEWER_VIEWER_STATUS_H
#define PYX_VIEWER_VIEWER_STATUS_H

#include <QString>
#include <deque>
#include <vector>

#include "StatusLabel.h"
#include "sensor/ReplyCounters.h"

// What the status line says: the state of the sensor as the window knows it,
// with the measured scan rate, the damaged and dropped replies once there
// are any, and where a recording goes. The window tells it what happens;
// text() is always the current truth. Times are the window's clock [ms].
//
//   Disconnected
//   Connecting to PORT… (probing 115200 bit/s)
//   Connect to PORT failed: REASON
//   PORT did not start scanning: REASON  (connected, but no scan came)
//   Streaming MODEL at 9.8 Hz (nominal 10.0 Hz)
//   Single scans from MODEL at 4.9 Hz
// (the rate " at N Hz" only once two scans have measured it)
//   Stopped after N scans
//   Nothing requested: REASON            (connected, settings unusable)
//   Capture failed: REASON               (connected)
//   Sensor lost: REASON
//   Replaying MODEL: 12.3 s into the recording
//   End of recording (25.1 s)
//   Showing ROS 2 TOPIC at 9.8 Hz        (a ROS 2 topic as the source)
//   Waiting for ROS 2 TOPIC…             (no message of it lately)
//   ROS 2 TOPIC failed: REASON
// followed by " · N damaged, M dropped" once either is not 0, and by
// " · Recording to FOLDER (1:05, 2.3 MB)" in a recording (the time since
// it began and the size of its logs, once known), by " · N refused" once a
// ROS 2 topic's messages were refused, and by " · ROS 2 TOPIC (N
// subscribers)" while the scans are published to ROS 2, by " · Foxglove
// ws://ADDRESS:PORT (N clients)" while they are served to Foxglove; all of it after "Frozen · "
// while the drawing is frozen. pieces() is the same text in the pieces of a
// StatusLabel: the state word, the rate and the counters are kept whole,
// the port, model and folder give way first, then the reasons.
//
// GUI thread only (a plain value).
class ViewerStatus {
public:
    enum State {
        Disconnected,
        Connecting,
        ConnectFailed,
        NeverStreamed,
        Streaming,
        SingleScans,
        Stopped,
        NothingRequested,
        CaptureFailed,
        Lost,
        Replaying,
        ReplayEnded,
        Ros2Topic,
        Ros2TopicFailed,
    };

    // "0:07", "12:34", "1:02:03".
    static QString durationText(long msec);
    // "512 kB", "2.3 MB", "1.2 GB" (powers of 1000).
    static QString sizeText(qint64 bytes);

    State state() const;
    QString text() const;
    std::vector<StatusLabel::Piece> pieces() const;

    void setDisconnected();
    // rate: the rate being probed [bit/s]; 0 when not known.
    void setConnecting(const QString& port, long rate);
    void setConnectFailed(const QString& port, const QString& reason);
    // The connect succeeded, but the sensor refused to scan: no scan came.
    void setNeverStreamed(const QString& port, const QString& reason);
    // A capture starts: model name, nominal scans per second (0: unknown),
    // whether single scans are asked one by one, whether it is a replay.
    // Forgets the measured rate and the scan count.
    void setCapturing(const QString& model, double nominal_hz, bool single, bool replay);
    // A scan arrived at now_msec [ms].
    void addScan(long now_msec);
    // Scans per second over the last ones (at most 2 s of them); 0 before
    // two arrived.
    double measuredRate() const;
    void setStopped(int scans);
    void setNothingRequested(const QString& reason);
    void setCaptureFailed(const QString& reason);
    void setLost(const QString& reason);
    // PlayMode: the recorded tick [ms] the replay has reached.
    void setReplayPosition(long msec);
    void setReplayEnded();
    void setCounters(const vlo::ReplyCounters& counters);
    // A ROS 2 topic is the source; forgets the rate and the refusals.
    void setShowingTopic(const QString& topic);
    // No message of the topic came lately (or none yet); true after
    // setShowingTopic().
    void setTopicQuiet(bool quiet);
    void setTopicFailed(const QString& topic, const QString& reason);
    // Messages of the topic refused as no scan (the reasons go to the
    // notices: a status line has no room for them).
    void setRefused(unsigned long long refused);
    // The ROS 2 topic the scans are published on (empty: none) and its
    // subscribers; negative: still joining the domain.
    void setPublishing(const QString& topic, int subscribers);
    // The Foxglove server's address (empty: none) and its clients.
    void setServing(const QString& url, int clients);
    // Empty: not recording.
    void setRecordingFolder(const QString& folder);
    // How long the recording runs [ms] and the size of its logs [bytes];
    // negative elapsed_msec: not known (shown without the figures).
    void setRecordingProgress(long elapsed_msec, qint64 bytes);
    // The drawing holds its picture while the capture goes on.
    void setFrozen(bool frozen);
    bool frozen() const;

private:
    // What goes on beside the state: refusals, damage, recording, publishing.
    void appendSideNotes(std::vector<StatusLabel::Piece>& out) const;
    State state_ = Disconnected;
    QString port_;
    long rate_ = 0;
    QString model_;
    QString reason_;
    double nominal_hz_ = 0;
    bool replay_ = false;
    int scans_ = 0;
    std::deque<long> arrivals_;
    long replay_msec_ = -1;
    vlo::ReplyCounters counters_;
    QString recording_folder_;
    long recording_msec_ = -1;
    qint64 recording_bytes_ = 0;
    QString topic_;
    unsigned long long refused_ = 0;
    bool topic_quiet_ = true;
    QString published_topic_;
    int subscribers_ = 0;
    QString serving_url_;
    int clients_ = 0;
    bool frozen_ = false;
};

#endif
