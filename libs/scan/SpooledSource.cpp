/*
 * Runs the inner source once, from start to end, into spool_, then hands the spool to ScanPlayer
 * to play. open() blocks its caller for that whole run.
 */
#include "scan/SpooledSource.h"

namespace vlo {

SpooledSource::SpooledSource(ScanSource& inner, const Options& options)
    : ScanPlayer(options), inner_(inner) {}

SpooledSource::~SpooledSource() {
    stop();  // before the spool goes
}

bool SpooledSource::open() {
    if (running() || scanCount() != 0) {
        return !running();  // opened already
    }
    inner_.addSink(&spool_);
    if (!inner_.start()) {
        inner_.removeSink(&spool_);
        setFailure(inner_.failure());
        return false;
    }
    // Waited for before stop(), which could otherwise cut the run short. finish() has to follow,
    // as it sorts the index that load() plays from.
    const ScanFailure end = spool_.waitForEnd();
    inner_.stop();
    inner_.removeSink(&spool_);
    const bool kept = spool_.finish();
    if (spool_.size() == 0) {
        setFailure(end.failed() ? end
                                : ScanFailure{kept ? ScanFailure::FileDamaged : ScanFailure::Other,
                                              kept ? "no scans in it" : spool_.what()});
        return false;
    }
    // A spool error outranks the inner source's own failure.
    open_damage_ = !kept ? spool_.what() : end.failed() ? end.what : std::string();
    setFailure({});
    return load(&spool_);
}

std::string SpooledSource::damage() const {
    return open_damage_.empty() ? readFailure() : open_damage_;
}

}  // namespace vlo
