#ifndef VLO_RAW_INTENSITY_CAPTURE_H
#define VLO_RAW_INTENSITY_CAPTURE_H

#include <string>
#include <vector>

#include "sensor/Capture.h"

namespace vlo {

// IntensityCapture: a stream of distance/intensity pairs read by the capture
// thread. "PYX-K7QB" takes the "MD" request with the intensity flag "FF" (one
// pair for every two steps), "ZOL-M2RC" the "ME" request (one pair per
// cluster); other models cannot capture intensity.
class RawIntensityCapture : public Capture {
public:
    explicit RawIntensityCapture(Context& ctrl) : Capture(ctrl) {}
    ~RawIntensityCapture() override;

    // Empty for a model without intensity capture, with the reason "This pyx
    // is not support intensity capture.".
    std::string captureCommand(std::string* reason) const override;
    // Only "PYX-K7QB" and "ZOL-M2RC".
    bool modelSupports() const override;
    // As RawAutoCapture, then splits the scan taken: ranges keeps the
    // distances, the controller's intensity buffer gets the intensities, both
    // indexed by step.
    int capture(std::vector<long>& ranges, long& timestamp) override;
    void setBufferDepth(int n) override { depth_ = (n < 0) ? 0 : n; }
    int bufferDepth() const override { return depth_; }
    int remainingCaptureTimes() override;

    static std::string request(const std::string& model, int first, int last, int group, int skips,
                               int times, std::string* reason);

    // False for the model whose intensity request carries the flag "FF" in
    // place of a cluster count: a cluster count given for it does not reach
    // the sensor. model: the model text up to its first "(".
    static bool carriesClusterCount(const std::string& model);

    // Splits a decoded intensity scan in place. raw holds range_first zeros,
    // then the sensor's values with distance and intensity alternating, each
    // value repeated line_group times (as the protocol handler decodes them:
    // for ME the echoed cluster count, 0 counting as 1; for the FF request 1).
    // Every pair covers `span` steps: the cluster count for ME, 2 for FF.
    //
    // Afterwards ranges[i] and intensity[i] belong to step i: 0 below
    // range_first; each pair's distance and intensity repeated over its
    // steps; an intensity is 0 where its distance is below min_distance.
    // A last distance without its intensity (an odd count of values) keeps
    // its distance, with intensity 0. Both arrays have the same length:
    // range_first plus span for every pair, the lone last distance counting as
    // one; both are empty when raw is.
    static void splitIntensity(std::vector<long>& raw, std::vector<long>& intensity,
                               int range_first, int line_group, int span, long min_distance);

private:
    int depth_ = 1;
};

}  // namespace vlo

#endif
