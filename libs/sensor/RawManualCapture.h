#ifndef VLO_RAW_MANUAL_CAPTURE_H
#define VLO_RAW_MANUAL_CAPTURE_H

#include "sensor/Capture.h"

namespace vlo {

// ManualCapture: each capture() sends one "GD" request and reads its reply at
// once, on the caller's thread. No queue, no capture thread.
class RawManualCapture : public Capture {
public:
    explicit RawManualCapture(Context& ctrl) : Capture(ctrl) {}
    ~RawManualCapture() override;

    // "GD" + first, last (4 digits each) + cluster (2 digits) + CR.
    std::string captureCommand(std::string* reason) const override;
    // Laser on if the handler thinks it is off, the request, the reply.
    // Returns the length of the ranges; 0 when no reply came within the
    // controller's silence limit, or the reply did not check out (the
    // controller's error text says why; the rest of the reply is read, so the
    // next capture starts clean); -1 when the request could not be built or
    // went out incomplete. Replies of a stream stopped before are read past.
    int capture(std::vector<long>& ranges, long& timestamp) override;
    void setBufferDepth(int) override {}
    int bufferDepth() const override { return 1; }
    int remainingCaptureTimes() override { return 0; }

    // The request text for these values; empty (and *reason set, when given)
    // when one does not fit its field.
    static std::string request(int first, int last, int group, std::string* reason);

private:
    // The reply to request c, past what is still on the line before it.
    int readReply(const std::string& c, int limit, std::vector<long>& ranges, long& timestamp);
};

}  // namespace vlo

#endif
