/*
 * Opens a recording folder or a file on a worker thread and plays it through one ScanPlayer into
 * the sink. open() closes what was playing and starts the opener; finishOpen() takes the result
 * over on the GUI thread, starts the player paused at the first scan and has a second thread read
 * the link statistics, which finishLinkStats() takes in. close() and open() raise generation_, so
 * that a result queued for an earlier open is dropped, and cancel_ makes the workers end early.
 * While player_ is null the playback controls do nothing and the position getters return neutral
 * values.
 */
#include "playback/PlaybackSession.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <utility>

#include "mcap/McapFileSource.h"
#include "mcap/McapLinkStats.h"
#include "monitor/RecordingCapture.h"
#include "scan/SpooledSource.h"

namespace {

// What a seek delivers of each sensor before the scan sought: the
// persistence's longest choice (5 s) at 40 scans per second, and the
// statistics' window.
constexpr int HistoryScans = 200;

double seconds(std::int64_t ns) {
    return static_cast<double>(ns) / 1e9;
}

// The file's link statistics that belong to the scans of topic, into
// snapshots; damage: why a part of them could not be read, or empty.
void readLinkStats(const std::string& path, const std::string& topic,
                   const std::atomic<bool>& cancel, std::vector<vlo::LinkStats>& snapshots,
                   QString& damage) {
    vlo::McapLinkStats link;
    // The callback says whether to go on, so setting cancel ends the read early. When the read
    // fails, snapshots stays as it came and only damage is filled.
    if (!link.read(path, [&cancel](std::uint64_t, std::uint64_t) { return !cancel.load(); })) {
        damage = QString::fromStdString(link.status().what);
        return;
    }
    snapshots = link.forChannel(topic);
    damage = QString::fromStdString(link.damage());
}

}  // namespace

// Built on the opener's thread, handed to the GUI thread whole.
struct PlaybackSession::Opened {
    // The recording a folder's player was built on; null for a file. Declared before player, so
    // that it is destroyed after it.
    std::unique_ptr<vlo::ScanSource> inner;
    std::unique_ptr<vlo::ScanPlayer> player;
    QStringList channels;
    std::vector<vlo::McapSensorFrames::Sensor> sensors;
    QString topic;
    QString damage;
    QString failure;  // empty: it opened
};

// What the link statistics' reader hands to the GUI thread.
struct PlaybackSession::LinkRead {
    std::vector<vlo::LinkStats> snapshots;
    QString damage;
};

PlaybackSession::PlaybackSession(vlo::ScanSink* sink, QObject* parent)
    : QObject(parent), sink_(sink) {}

PlaybackSession::~PlaybackSession() {
    // close() cancels both workers but joins only the link reader, so the opener is joined
    // separately. A std::thread destroyed while still joinable would end the program.
    close();
    joinOpener();
}

QString PlaybackSession::allSensors() {
    return tr("All sensors");
}

vlo::SensorPose PlaybackSession::poseOf(const std::string& sensor_id) const {
    // A sensor that is listed but not placed is passed over, and gets the default pose just as an
    // unknown one does.
    for (const vlo::McapSensorFrames::Sensor& s : sensors_) {
        if (s.sensor_id == sensor_id && s.placed) {
            return vlo::SensorPose(s.x_mm, s.y_mm, s.yaw_deg);
        }
    }
    return vlo::SensorPose();
}

void PlaybackSession::joinLinkReader() {
    if (link_reader_.joinable()) {
        link_reader_.join();
    }
}

// After the file opened, so that a long file plays at once: its link
// statistics take a pass over every chunk (about a second for an hour).
void PlaybackSession::readLinkStatsLater() {
    // The number this read belongs to; finishLinkStats() compares it with the current one.
    const unsigned long generation = generation_;
    if (QFileInfo(path_).isDir()) {
        // A folder has no link statistics read from it. An empty result takes the usual way, so
        // linkStatsRead() is still emitted, here before this call returns.
        finishLinkStats(generation, std::make_shared<LinkRead>());
        return;
    }
    QPointer<PlaybackSession> self(this);
    // The thread holds its own share of the flag: the next open() puts a new flag in cancel_, and
    // the old one must remain for the thread it cancels.
    const std::shared_ptr<std::atomic<bool>> cancel = cancel_;
    const std::string where = path_.toStdString();
    // Several sensors together: no one sensor's link (a file of one sensor
    // still gives its own).
    const std::string topic = playsAll() ? std::string() : topic_.toStdString();
    // Assigning to a thread that is still joinable would end the program; the close() at the start
    // of open() has joined any earlier reader.
    link_reader_ = std::thread([self, generation, where, topic, cancel] {
        auto result = std::make_shared<LinkRead>();
        readLinkStats(where, topic, *cancel, result->snapshots, result->damage);
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, result] {
                if (self) {
                    self->finishLinkStats(generation, result);
                }
            },
            Qt::QueuedConnection);
    });
}

void PlaybackSession::finishLinkStats(unsigned long generation, std::shared_ptr<LinkRead> result) {
    joinLinkReader();
    // The file was closed or another opened since the read began, so these statistics belong to
    // nothing now playing.
    if (generation != generation_ || !player_) {
        return;
    }
    link_stats_ = std::move(result->snapshots);
    link_damage_ = result->damage;
    link_stats_known_ = true;
    emit linkStatsRead();
}

QString PlaybackSession::name() const {
    // A path ending in a slash has no file name: "/data/run1/" is shown whole, "/data/run1" as
    // "run1".
    return QFileInfo(path_).fileName().isEmpty() ? path_ : QFileInfo(path_).fileName();
}

void PlaybackSession::joinOpener() {
    if (opener_.joinable()) {
        opener_.join();
    }
}

void PlaybackSession::open(const QString& path, const QString& topic) {
    // Must come before the join: it sets the cancel flag the opener is watching, without which the
    // join would wait for the whole open.
    close();
    // An open under way ends early on its own thread; its result is dropped.
    joinOpener();
    // A new flag for each open, since the old one stays set for good. Replaced only after the join
    // above.
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    const std::shared_ptr<std::atomic<bool>> cancel = cancel_;
    const unsigned long generation = ++generation_;
    path_ = path;
    topic_.clear();
    channels_.clear();
    sensors_.clear();
    damage_.clear();
    QPointer<PlaybackSession> self(this);
    const std::string where = path.toStdString();
    // Every channel plays where none is named.
    const std::string chosen = topic == allSensors() ? std::string() : topic.toStdString();
    // An empty topic and "All sensors" both leave chosen empty; this tells them apart where the
    // channels have no known relation. Then only an express wish for all plays them together, and
    // an empty topic plays the first channel.
    const bool all_asked = topic == allSensors();
    const bool folder = QFileInfo(path).isDir();
    opener_ = std::thread([self, generation, where, chosen, all_asked, folder, cancel] {
        auto result = std::make_shared<Opened>();
        vlo::ScanPlayer::Options play;
        play.history = HistoryScans;
        if (folder) {
            auto recording = std::make_unique<vlo::RecordingCapture>(where, nullptr);
            if (!recording->open()) {
                result->failure = QString::fromStdString(recording->what());
            } else {
                // Built on the recording, which therefore goes along in result->inner for as long
                // as the player is used.
                auto spooled = std::make_unique<vlo::SpooledSource>(*recording, play);
                if (!spooled->open()) {
                    result->failure = QString::fromStdString(spooled->failure().what);
                } else {
                    result->damage = QString::fromStdString(spooled->damage());
                    result->inner = std::move(recording);
                    result->player = std::move(spooled);
                }
            }
        } else {
            vlo::McapFileSource::Options options;
            // Copies only the ScanPlayer part of the options, the history length included; the
            // file source's own options keep their defaults until the topic is set.
            static_cast<vlo::ScanPlayer::Options&>(options) = play;
            options.topic = chosen;
            auto file = std::make_unique<vlo::McapFileSource>(where, options);
            // No percentage yet, so that 0 is reported too. An event is posted only when the whole
            // percentage changes: of 300 parts, 1 and 2 both give 0, and 3 gives 1.
            int last = -1;
            const bool ok =
                file->open([self, &last, cancel](std::uint64_t done, std::uint64_t total) {
                    const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 0;
                    if (percent != last) {
                        last = percent;
                        QMetaObject::invokeMethod(
                            self.data(),
                            [self, percent] {
                                if (self) {
                                    emit self->progress(percent);
                                }
                            },
                            Qt::QueuedConnection);
                    }
                    return !cancel->load();
                });
            // Kept from the first open, so that "All sensors" is still offered when the file is
            // opened again below for a single channel.
            const bool several = ok && file->scanChannels().size() > 1;
            if (several && chosen.empty() && !all_asked && !file->carriesTransforms()) {
                // Channels of no known relation: the first plays until
                // another is chosen.
                const auto all = file->scanChannels();
                options.topic = all.front().topic;
                file = std::make_unique<vlo::McapFileSource>(where, options);
                file->open();
            }
            if (!ok) {
                result->failure = QString::fromStdString(file->failure().what);
            } else {
                if (several) {
                    result->channels << allSensors();
                }
                for (const auto& c : file->scanChannels()) {
                    result->channels << QString::fromStdString(c.topic);
                }
                result->sensors = file->sensors();
                result->topic = QString::fromStdString(options.topic);
                // No single channel was picked, so the topic becomes the first entry of the list:
                // "All sensors" where there are several channels, otherwise the only channel's own
                // topic.
                if (result->topic.isEmpty() && !result->channels.isEmpty()) {
                    result->topic = result->channels.front();
                }
                result->damage = QString::fromStdString(file->damage());
                result->player = std::move(file);
            }
        }
        if (result->failure.isEmpty() && !result->player) {
            result->failure = QStringLiteral("it holds no scans");
        }
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, result] {
                if (self) {
                    self->finishOpen(generation, result);
                }
            },
            Qt::QueuedConnection);
    });
}

void PlaybackSession::finishOpen(unsigned long generation, std::shared_ptr<Opened> result) {
    joinOpener();
    // Another open() or a close() came after this one was started; its result is dropped without a
    // signal.
    if (generation != generation_) {
        return;
    }
    if (!result->failure.isEmpty()) {
        emit failed(result->failure);
        return;
    }
    channels_ = result->channels;
    sensors_ = result->sensors;
    topic_ = result->topic;
    damage_ = result->damage;
    inner_ = std::move(result->inner);
    player_ = std::move(result->player);
    player_->addSink(sink_);
    // Paused before it starts, so that playing does not run ahead of the seek to the first scan
    // below.
    player_->setPaused(true);
    if (!player_->start()) {
        const QString why = QString::fromStdString(player_->failure().what);
        // The player goes before the recording it may have been built on; close() keeps the same
        // order.
        player_.reset();
        inner_.reset();
        emit failed(why);
        return;
    }
    player_->seekIndex(0);
    emit opened();
    emit stateChanged();
    // Last, because for a folder it emits linkStatsRead() within this call, which should not come
    // before opened().
    readLinkStatsLater();
}

void PlaybackSession::close() {
    // Raised even when nothing is playing, so that an open still under way is dropped when its
    // result arrives.
    ++generation_;
    // The opener and the link reader of one open share this flag, so both are told to end.
    cancel_->store(true);
    // Ends at the next chunk: the cancel is asked between chunks.
    joinLinkReader();
    link_stats_known_ = false;
    link_damage_.clear();
    if (player_) {
        player_->stop();
        player_->removeSink(sink_);
        player_.reset();
    }
    inner_.reset();
    link_stats_.clear();
}

void PlaybackSession::setPaused(bool paused) {
    if (!player_) {
        return;
    }
    if (!paused && player_->atEnd()) {
        // Play at the end plays again from the start.
        player_->seekIndex(0);
    }
    // Comes after the seek above, so that playing on starts from the first scan and not from the
    // end.
    player_->setPaused(paused);
    emit stateChanged();
}

void PlaybackSession::togglePaused() {
    if (player_) {
        // A player that ran to the end is not paused, yet the user expects play: atEnd() makes the
        // argument false, and setPaused(false) starts again from the first scan. In the middle of
        // a file, playing turns to paused and paused to playing.
        setPaused(!(player_->paused() || player_->atEnd()));
    }
}

void PlaybackSession::step(int count) {
    if (player_) {
        player_->step(count);
        emit stateChanged();
    }
}

void PlaybackSession::seekIndex(std::size_t index) {
    if (player_) {
        player_->seekIndex(index);
        emit stateChanged();
    }
}

void PlaybackSession::toStart() {
    if (player_) {
        player_->setPaused(true);
        player_->seekIndex(0);
        emit stateChanged();
    }
}

void PlaybackSession::toEnd() {
    // Without the count check, an empty player's count minus 1 would wrap round to the largest
    // index.
    if (player_ && player_->scanCount() > 0) {
        player_->setPaused(true);
        player_->seekIndex(player_->scanCount() - 1);
        emit stateChanged();
    }
}

void PlaybackSession::setRate(double factor) {
    if (player_) {
        player_->setRate(factor);
        emit stateChanged();
    }
}

void PlaybackSession::setLoop(bool loop) {
    if (player_) {
        player_->setLoop(loop);
        emit stateChanged();
    }
}

bool PlaybackSession::paused() const {
    return player_ && player_->paused();
}

bool PlaybackSession::atEnd() const {
    return player_ && player_->atEnd();
}

double PlaybackSession::rate() const {
    return player_ ? player_->rate() : 1.0;
}

bool PlaybackSession::looping() const {
    return player_ && player_->looping();
}

std::size_t PlaybackSession::scanCount() const {
    return player_ ? player_->scanCount() : 0;
}

std::size_t PlaybackSession::scanNumber() const {
    return player_ ? player_->scanNumber() : 0;
}

double PlaybackSession::elapsedSeconds() const {
    // Counted from the file's first scan, as the player's position is an absolute time.
    return player_ ? seconds(player_->positionNs() - player_->startTimeNs()) : 0.0;
}

double PlaybackSession::totalSeconds() const {
    return player_ ? seconds(player_->durationNs()) : 0.0;
}

std::int64_t PlaybackSession::startTimeNs() const {
    return player_ ? player_->startTimeNs() : 0;
}

QString PlaybackSession::statusText() const {
    if (!player_) {
        return QString();
    }
    const QString total = QString::number(totalSeconds(), 'f', 1);
    // Only a run that played through to the end reads "End of"; after toEnd(), which pauses, the
    // last scan is shown as "Paused" with its position.
    if (player_->atEnd() && !player_->paused()) {
        return tr("End of %1 (%2 s)").arg(name(), total);
    }
    const QString word = player_->paused() ? tr("Paused") : tr("Playing");
    // The first arg() fills %1 to %4 together and the next three fill %5 to %7 in turn, giving for
    // example "Paused run.mcap: 1.5 s of 60.0 s", then the scan number and count, then "1.0x".
    return tr("%1 %2: %3 s of %4 s \u00b7 scan %5 of %6 \u00b7 %7x")
        .arg(word, name(), QString::number(elapsedSeconds(), 'f', 1), total)
        .arg(scanNumber())
        .arg(scanCount())
        .arg(QString::number(rate(), 'f', 1));
}
