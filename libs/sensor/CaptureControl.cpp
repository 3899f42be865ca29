#include "sensor/CaptureControl.h"

namespace vlo {

CaptureControl::~CaptureControl() = default;

bool CaptureControl::replays() const {
    return false;
}

bool CaptureControl::replayEnded() const {
    return false;
}

}  // namespace vlo
