/*
 * Connects the scan index of a file to the player: open() builds the index and gives it to
 * ScanPlayer through load(), and start() opens first if that has not succeeded yet. The index
 * belongs to this object while the player works from it, so it is changed only when nothing is
 * running.
 */
#include "mcap/McapFileSource.h"

#include <utility>

#include "mcap/McapSensorFrames.h"

namespace vlo {

McapFileSource::McapFileSource(std::string path, Options options)
    : ScanPlayer(options), path_(std::move(path)), options_(std::move(options)) {}

McapFileSource::McapFileSource(std::string path) : McapFileSource(std::move(path), Options()) {}

McapFileSource::~McapFileSource() {
    // Members are destroyed before the base class, so leaving the stop to ScanPlayer's destructor
    // would be too late for index_.
    stop();  // before the index goes
}

bool McapFileSource::open(const McapReader::Progress& progress) {
    if (running()) {
        return false;
    }
    opened_ = false;
    // Takes the index from the player before it is rebuilt; a failed open leaves none loaded.
    load(nullptr);
    if (!index_.open(path_, options_.topic, options_.reader, progress)) {
        const McapStatus& s = index_.status();
        setFailure(
            {s.code == McapStatus::ReadFailed ? ScanFailure::Other : ScanFailure::FileDamaged,
             "cannot play " + path_ + ": " + s.what});
        return false;
    }
    // Damage does not fail the open as long as a scan was found; the reason is kept for damage().
    open_damage_ = index_.damage().ok() ? std::string() : index_.damage().what;
    if (index_.empty()) {
        setFailure({ScanFailure::FileDamaged,
                    "cannot play " + path_ + ": no scan in it" +
                        (open_damage_.empty() ? "" : " (" + open_damage_ + ")")});
        return false;
    }
    // Clears the failure of an earlier attempt.
    setFailure({});
    load(&index_);
    opened_ = true;
    return true;
}

bool McapFileSource::carriesTransforms(const McapReader& reader) {
    for (const McapReader::Channel& c : reader.channels()) {
        const McapReader::Schema* schema = reader.schema(c.schema_id);
        // A channel whose schema is not found gives null and is passed over.
        if (schema &&
            McapSensorFrames::kindOf(schema->name, c.message_encoding) != McapSensorFrames::None) {
            return true;
        }
    }
    return false;
}

std::string McapFileSource::damage() const {
    return open_damage_.empty() ? readFailure() : open_damage_;
}

bool McapFileSource::start() {
    // After a failed open() opened_ is false, so each start() tries the file again.
    if (!running() && !opened_ && !open()) {
        return false;
    }
    return ScanPlayer::start();
}

}  // namespace vlo
