/*
 * Keeps the built-in sensor models in one table and finds them by exact, case-sensitive name; a
 * returned pointer refers to static storage, so the caller must not free it.
 */
#include "SensorModel.h"

namespace pyxemu {

namespace {
const SensorModel models[] = {
    {"PYX-K7QB", 20, 5600, 1024, 44, 725, 384, 600, IntensityKind::PairedMD},
    {"ZOL-M2RC", 100, 30000, 1440, 0, 1080, 540, 2400, IntensityKind::ME},
    {"PYX-B2", 20, 5600, 1024, 44, 725, 384, 600, IntensityKind::None},
};
}

const SensorModel* SensorModel::find(const std::string& name) {
    for (const SensorModel& model : models) {
        if (model.name == name) {
            return &model;
        }
    }
    return nullptr;
}

std::string SensorModel::knownNames() {
    std::string names;
    for (const SensorModel& model : models) {
        // The separator goes before every name but the first.
        names += (names.empty() ? "" : ", ") + model.name;
    }
    return names;
}

}  // namespace pyxemu
