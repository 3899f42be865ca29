#ifndef VLO_CAPTURE_H
#define VLO_CAPTURE_H

#include <string>
#include <vector>

#include "sensor/PyxCtrl.h"

namespace vlo {

// One way of capturing scans: the strategy a PyxCtrl uses for one CaptureMode.
//
// A strategy belongs to one controller and works on its private state. Every
// operation runs in the controller's caller thread, except captureCommand()
// and bufferDepth(), which the capture thread calls too (bufferDepth() with the
// controller's scan lock held; setBufferDepth() is called with it held as
// well).
class Capture {
public:
    using Context = PyxCtrl::pImpl;

    explicit Capture(Context& ctrl) : ctrl_(ctrl) {}
    virtual ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // The request for the controller's current settings, ending with CR.
    // Empty when no request can be built: a setting outside its field, or a
    // sensor model without the capture kind; the reason then goes to *reason
    // (reason may be null).
    virtual std::string captureCommand(std::string* reason) const = 0;
    // False when the controller's sensor model cannot capture this way at all,
    // whatever the settings: captureCommand() then fails for that reason
    // alone, which is the capture thread's failure, not a settings error.
    virtual bool modelSupports() const { return true; }

    // Delivers one scan into ranges (replaced): the length of ranges, 0 when
    // there is no new scan (ranges untouched), negative on an error (the
    // controller's error text is then set). timestamp: the scan's sensor time
    // [ms]; valid only when the result is positive.
    virtual int capture(std::vector<long>& ranges, long& timestamp) = 0;

    // Scans kept beyond the one just stored (continuous capture only);
    // negative counts as 0.
    virtual void setBufferDepth(int n) = 0;
    virtual int bufferDepth() const = 0;

    // Scans still to come in a counted stream; 100 for an endless one; 0 for
    // single scans.
    virtual int remainingCaptureTimes() = 0;

    // Why a request with these settings cannot go on the wire: a value
    // outside its field (range 0-9999, cluster 0-99, skips 0-9, count 0-99).
    // Empty when every value fits. stream: the skips and the count are part
    // of the request; group: so is the cluster count.
    static std::string fieldError(int first, int last, int group, int skips, int times, bool stream,
                                  bool with_group);

protected:
    Context& ctrl_;
};

}  // namespace vlo

#endif
