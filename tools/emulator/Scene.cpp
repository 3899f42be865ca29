#include "Scene.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace pyxemu {

namespace {
constexpr double pi = 3.14159265358979323846;
constexpr double walker_radius = 0.2;  // m
constexpr double walker_speed = 0.4;   // m/s
constexpr double noise_sigma = 8.0;    // mm
constexpr double wall_reflectivity = 1.0;
constexpr long out_of_range_code = 1;
}  // namespace

Scene::Scene(const SensorModel& model, unsigned seed) : model_(model), seed_(seed) {
    std::mt19937 rng(seed);
    // Walls 1.5-8 m away; the front one and one side within a short-range
    // model's reach, so that every model sees most of the room.
    std::uniform_real_distribution<double> wall(1.5, 8.0);
    std::uniform_real_distribution<double> near_wall(1.5, 4.5);
    front_ = near_wall(rng);
    back_ = wall(rng);
    left_ = near_wall(rng);
    right_ = wall(rng);
    if (rng() & 1) {
        std::swap(left_, right_);
    }

    std::uniform_int_distribution<int> count(3, 5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int pillars = count(rng);
    while (static_cast<int>(pillars_.size()) < pillars) {
        Circle c;
        c.r = 0.1 + 0.25 * unit(rng);
        c.x = -back_ + 0.4 + (front_ + back_ - 0.8) * unit(rng);
        c.y = -right_ + 0.4 + (left_ + right_ - 0.8) * unit(rng);
        c.reflectivity = 0.4 + 0.5 * unit(rng);
        if (std::hypot(c.x, c.y) > c.r + 0.6) {
            pillars_.push_back(c);
        }
    }

    // A walker crossing the room from right to left and back, in front.
    walker_x_ = std::min(front_ * 0.6, 3.0);
    walker_y0_ = -right_ + 0.4;
    walker_y1_ = left_ - 0.4;

    error_steps_.assign(static_cast<std::size_t>(model.steps_per_revolution), 0);
    std::uniform_int_distribution<long> code(2, std::max(2L, model.min_distance - 1));
    for (long& step : error_steps_) {
        if (unit(rng) < 0.01) {
            step = code(rng);
        }
    }
}

bool Scene::castCircle(const Circle& c, double dx, double dy, double& t,
                       double& cos_incidence) const {
    const double along = c.x * dx + c.y * dy;
    const double miss2 = c.x * c.x + c.y * c.y - along * along;
    if (along <= 0 || miss2 >= c.r * c.r) {
        return false;
    }
    const double hit = along - std::sqrt(c.r * c.r - miss2);
    if (hit <= 0 || hit >= t) {
        return false;
    }
    t = hit;
    const double nx = (hit * dx - c.x) / c.r;
    const double ny = (hit * dy - c.y) / c.r;
    cos_incidence = std::fabs(nx * dx + ny * dy);
    return true;
}

// Where the walker is at scan number `scan`.
Scene::Circle Scene::walkerAt(long scan) const {
    const double seconds = static_cast<double>(scan) * model_.periodMsec() / 1000.0;
    const double span = walker_y1_ - walker_y0_;
    const double phase = std::fmod(seconds * walker_speed, 2 * span);
    const double walker_y = walker_y0_ + (phase < span ? phase : 2 * span - phase);
    return Circle{walker_x_, walker_y, walker_radius, 1.5};
}

// A wall distance [m] away, perpendicular to an axis along which the ray's
// direction has the component along: nearer than hit, it is the hit.
void Scene::wallAhead(double distance, double along, Hit& hit) {
    if (along > 1e-12 && distance / along < hit.t) {
        hit.t = distance / along;
        hit.cos_incidence = along;
    }
}

// The nearest wall ahead along (dx, dy): the room is convex and holds the
// sensor.
Scene::Hit Scene::wallHit(double dx, double dy) const {
    Hit hit{1e9, 0, wall_reflectivity};
    wallAhead(front_, dx, hit);
    wallAhead(back_, -dx, hit);
    wallAhead(left_, dy, hit);
    wallAhead(right_, -dy, hit);
    return hit;
}

// The first surface along (dx, dy): a wall, a pillar or the walker.
Scene::Hit Scene::cast(double dx, double dy, const Circle& walker) const {
    Hit hit = wallHit(dx, dy);
    for (const Circle& pillar : pillars_) {
        if (castCircle(pillar, dx, dy, hit.t, hit.cos_incidence)) {
            hit.reflectivity = pillar.reflectivity;
        }
    }
    if (castCircle(walker, dx, dy, hit.t, hit.cos_incidence)) {
        hit.reflectivity = walker.reflectivity;
    }
    return hit;
}

void Scene::measure(long scan, std::vector<long>& ranges, std::vector<long>& intensities) const {
    const std::size_t steps = static_cast<std::size_t>(model_.steps_per_revolution);
    ranges.assign(steps, 0);
    intensities.assign(steps, 0);

    // Noise depends on the scan number alone, not on what was asked before.
    std::mt19937 rng(seed_ * 2654435761u + static_cast<unsigned>(scan) * 40503u + 1u);
    std::normal_distribution<double> noise(0.0, noise_sigma);
    const Circle walker = walkerAt(scan);

    for (std::size_t step = 0; step < steps; ++step) {
        const double angle =
            2 * pi * (static_cast<double>(step) - model_.front_step) / model_.steps_per_revolution;
        const Hit hit = cast(std::cos(angle), std::sin(angle), walker);
        const double mm = hit.t * 1000.0 + noise(rng);
        const long index = static_cast<long>(step);
        if (index < model_.first_step || index > model_.last_step) {
            ranges[step] = out_of_range_code;  // the housing: outside the measuring area
        } else if (error_steps_[step] != 0) {
            ranges[step] = error_steps_[step];
        } else if (mm > static_cast<double>(model_.max_distance) || hit.cos_incidence < 0.05) {
            ranges[step] = out_of_range_code;
        } else {
            const long d = std::max(model_.min_distance, std::lround(mm));
            ranges[step] = d;
            const double level =
                hit.reflectivity * 25000.0 * hit.cos_incidence / (1.0 + d / 1500.0);
            intensities[step] = std::max(0L, std::lround(level + noise(rng)));
        }
    }
}

}  // namespace pyxemu
