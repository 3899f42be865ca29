#ifndef PYX_VIEWER_PLAYBACK_SESSION_H
#define PYX_VIEWER_PLAYBACK_SESSION_H

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "coordinates/SensorPose.h"
#include "mcap/McapSensorFrames.h"
#include "scan/LinkStats.h"
#include "scan/ScanPlayer.h"

namespace vlo {
class ScanSink;
}

// One file or recording folder the window plays: opens it on a thread of
// its own (an MCAP file through McapFileSource, a folder of `pyxviewer -r`
// through RecordingCapture run into a SpooledSource), then plays it into
// one sink with the timeline's controls.
//
// open() returns at once; opened() comes on the GUI thread when the file
// can play (paused at its first scan, which the sink has got), failed()
// with the reason when it cannot. progress() reports the part read while
// an MCAP file opens. Opening again, or close(), ends what played.
//
// The status line (statusText()):
//   Playing NAME: 12.3 s of 29.9 s · scan 124 of 300 · 1.0x
//   Paused NAME: 12.3 s of 29.9 s · scan 124 of 300 · 1.0x
//   End of NAME (29.9 s)
// NAME the file's or folder's name; times from the first scan [s].
//
// GUI thread only; the sink is called on the player's thread.
class PlaybackSession : public QObject {
    Q_OBJECT
public:
    // sink is not owned and must outlive the session.
    explicit PlaybackSession(vlo::ScanSink* sink, QObject* parent = nullptr);
    ~PlaybackSession() override;

    // The channel choice that plays every scan channel of a file together,
    // in time order: "All sensors".
    static QString allSensors();

    // path: an MCAP file or a recording folder. topic: the scan channel of
    // an MCAP file to play, or allSensors(); empty: every channel together
    // where the file places its sensors on one robot (it carries their
    // transforms), else the first channel.
    void open(const QString& path, const QString& topic = QString());
    void close();
    // A file is open (and plays or is paused).
    bool isOpen() const { return player_ != nullptr; }
    bool opening() const { return opener_.joinable(); }
    QString path() const { return path_; }
    QString name() const;
    // The choices of an MCAP file's scan channels (empty for a folder):
    // allSensors() first where there are several, then each channel; and
    // the one playing.
    QStringList channels() const { return channels_; }
    QString channel() const { return topic_; }
    // The sensors that play (those of an MCAP file; empty for a folder),
    // each with its frame and, where the file holds a transform to it, its
    // pose: for a view that places each sensor's scans (sensor_id).
    const std::vector<vlo::McapSensorFrames::Sensor>& sensors() const { return sensors_; }
    // The pose in the robot's frame of the sensor whose scans carry
    // sensor_id, as the file places it; the default pose (the robot's
    // origin, looking forward) for a sensor the file does not place.
    vlo::SensorPose poseOf(const std::string& sensor_id) const;
    // Several sensors play together (allSensors()).
    bool playsAll() const { return topic_ == allSensors(); }
    // What of the file could not be read, with its reason; empty: all.
    QString damage() const { return damage_; }
    // The link statistics an MCAP file holds for the channel playing
    // (McapLinkStats::forChannel()), in time order; none for a folder or a
    // file without them. Read on a thread of their own once the file
    // opened: known (linkStatsKnown()) once linkStatsRead() came.
    // linkDamage(): why a part of them could not be read; empty: all.
    const std::vector<vlo::LinkStats>& linkStats() const { return link_stats_; }
    bool linkStatsKnown() const { return link_stats_known_; }
    QString linkDamage() const { return link_damage_; }

    // The controls; each does nothing while no file is open.
    void setPaused(bool paused);
    void togglePaused();
    void step(int count);
    void seekIndex(std::size_t index);
    void toStart();
    void toEnd();
    void setRate(double factor);
    void setLoop(bool loop);

    // The figures (0 while no file is open).
    bool paused() const;
    bool atEnd() const;
    double rate() const;
    bool looping() const;
    std::size_t scanCount() const;
    std::size_t scanNumber() const;  // 1-based; 0 before any
    double elapsedSeconds() const;
    double totalSeconds() const;
    std::int64_t startTimeNs() const;
    QString statusText() const;

signals:
    void progress(int percent);
    void opened();
    void failed(const QString& reason);
    // Paused, rate, loop or the end changed (not each scan).
    void stateChanged();
    // The file's link statistics are known (linkStats()).
    void linkStatsRead();

private:
    struct Opened;
    struct LinkRead;
    void readLinkStatsLater();
    void finishLinkStats(unsigned long generation, std::shared_ptr<LinkRead> result);
    void joinLinkReader();
    void finishOpen(unsigned long generation, std::shared_ptr<Opened> result);
    void joinOpener();

    vlo::ScanSink* sink_;
    std::thread opener_;
    // Set to end the open under way early (close(), the destructor): an
    // MCAP file's index stops at its next progress report.
    std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
    unsigned long generation_ = 0;  // of the last open(); older results are dropped
    QString path_;
    QString topic_;
    QStringList channels_;
    std::vector<vlo::McapSensorFrames::Sensor> sensors_;
    QString damage_;
    std::vector<vlo::LinkStats> link_stats_;
    bool link_stats_known_ = false;
    QString link_damage_;
    // Reads the link statistics of the file open; ends early on cancel_.
    std::thread link_reader_;
    // What plays; the inner source of a folder stays with it.
    std::unique_ptr<vlo::ScanSource> inner_;
    std::unique_ptr<vlo::ScanPlayer> player_;
};

#endif
