#pragma once

#include <vector>

#include "SensorModel.h"

namespace pyxemu {

/// What the sensor sees: a rectangular room with walls 1.5-8 m away, a few
/// fixed pillars and one object walking slowly across. Everything follows
/// from the seed; noise depends on the seed and the scan number only, so a
/// given sequence of scans is the same on every run.
class Scene {
public:
    Scene(const SensorModel& model, unsigned seed);

    /// Measures every step of a revolution (0 .. steps_per_revolution - 1)
    /// for scan number `scan` (the moving object's position follows scan *
    /// the model's period). Distances in mm; values below the model's
    /// minimum are error codes (no echo, out of range, and every step outside
    /// first_step..last_step). Intensities in arbitrary units, 0 with an
    /// error code.
    void measure(long scan, std::vector<long>& ranges, std::vector<long>& intensities) const;

private:
    struct Circle {
        double x, y, r, reflectivity;
    };
    // A ray's first surface: how far [m], the cosine of the angle it meets
    // it at, and how well it reflects.
    struct Hit {
        double t, cos_incidence, reflectivity;
    };
    Circle walkerAt(long scan) const;
    static void wallAhead(double distance, double along, Hit& hit);
    Hit wallHit(double dx, double dy) const;
    Hit cast(double dx, double dy, const Circle& walker) const;
    bool castCircle(const Circle& c, double dx, double dy, double& t, double& cos_incidence) const;

    const SensorModel& model_;
    unsigned seed_;
    double front_, back_, left_, right_;  // wall distances, m
    std::vector<Circle> pillars_;
    std::vector<long> error_steps_;            // step -> error code, 0 for a good step
    double walker_x_, walker_y0_, walker_y1_;  // walking line, m
};

}  // namespace pyxemu
