// The frame that bench_viewer draws, drawn by the least code that draws it:
// the yardstick for the scan view's frame cost.
#ifndef PYX_BENCH_MINIMAL_SCAN_FRAME_H
#define PYX_BENCH_MINIMAL_SCAN_FRAME_H

#include <QOpenGLShaderProgram>
#include <memory>
#include <vector>

#include "coordinates/Point.h"

class QOpenGLFunctions;

// The picture of the scan view for one scan, without pan: the grid levels of
// the zoom ratio, the axes, the two blind-sector borders, the 31 range arcs,
// a ray from the sensor to every point and the points. Built on the CPU into
// two vertex arrays (x, y, red, green, blue, alpha as floats; one unit is half
// the view's height), drawn with two glDrawArrays calls.
//
// Not thread-safe; draw() needs a current context and must always see the
// same one (the program belongs to it).
class MinimalScanFrame {
public:
    MinimalScanFrame();
    ~MinimalScanFrame();
    MinimalScanFrame(const MinimalScanFrame&) = delete;
    MinimalScanFrame& operator=(const MinimalScanFrame&) = delete;

    // What build() puts in; kAll is the scan view's frame. The parts alone
    // tell where a frame's cost goes.
    enum Parts : unsigned { kNone = 0, kGrid = 1, kRays = 2, kPoints = 4, kAll = 7 };

    // points [mm] for a view of width x height pixels at ratio mm per pixel.
    void build(const std::vector<vlo::Point<long>>& points, int width, int height, double ratio,
               unsigned parts = kAll);

    // Clears to white and draws the last build() into the current context's
    // framebuffer of width_px x height_px device pixels. False when the
    // program does not compile or link (the reason on standard error).
    bool draw(QOpenGLFunctions& gl, int width_px, int height_px);

private:
    void buildGrid(int width, int height, double ratio);
    void addVertex(std::vector<float>& to, double x, double y, const float (&rgba)[4]);

    std::vector<float> lines_;
    std::vector<float> points_;
    float aspect_ = 1.0f;
    float point_size_ = 1.4f;
    std::unique_ptr<QOpenGLShaderProgram> program_;
};

#endif
