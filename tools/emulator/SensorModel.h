#pragma once

#include <string>

namespace pyxemu {

/// How a model delivers reflection intensity.
enum class IntensityKind {
    None,      ///< refuses both intensity requests
    PairedMD,  ///< MD with cluster field "FF": one distance and one intensity per two steps
    ME         ///< ME: a distance and an intensity for every cluster
};

/// The fixed parameters of one sensor model, as its PP reply reports them.
struct SensorModel {
    std::string name;
    long min_distance;  ///< mm; smaller values are error codes
    long max_distance;  ///< mm
    int steps_per_revolution;
    int first_step;
    int last_step;  ///< of the measuring area; requests may name any step of a revolution
    int front_step;
    int scan_rpm;
    IntensityKind intensity;

    /// The model of that name, or null for an unknown one.
    static const SensorModel* find(const std::string& name);
    /// The names find() knows, separated by ", ".
    static std::string knownNames();
    /// One revolution in ms (60000 / rpm).
    long periodMsec() const { return 60000 / scan_rpm; }
};

}  // namespace pyxemu
